// The switch scan: any argument vector must give a run, a help request or a usage error with a
// message, never a crash. The input is the arguments after the program name, separated by NUL
// bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "fuzz_support.h"

using namespace tessen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (size) args.push_back(current);

  const CommandLineScan scan = ScanCommandLine(args);
  if (scan.outcome == CommandLineScan::Outcome::UsageError && scan.usageError.empty()) {
    fuzz::Fail("a usage error without a message");
  }
  if (scan.outcome == CommandLineScan::Outcome::Run && scan.settings.operation == nullptr) {
    fuzz::Fail("a run without an operation");
  }
  return 0;
}
