#include "base/file_identity.h"

#include <sys/stat.h>

#include "base/error.h"

namespace tessen {

bool IsSameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat first {}, second {};
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

const std::string* InputWrittenBy(const std::string& output, std::initializer_list<const std::string*> inputs) {
  for (const std::string* input : inputs) {
    if (input && IsSameFile(output, *input)) return input;
  }
  return nullptr;
}

bool CheckOutputIsNoInput(const std::string& output, std::initializer_list<const std::string*> inputs,
                          std::string* error) {
  const std::string* input = InputWrittenBy(output, inputs);
  if (!input) return true;
  return Fail(error, "ERROR:  The output file ( %s ) is the input file ( %s ); it would be overwritten.", output.c_str(),
              input->c_str());
}

}  // namespace tessen
