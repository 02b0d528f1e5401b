// The dot pattern's JSON form: any bytes must read or be refused, and a pattern that reads must
// write and read back to the same resolution and the same dots, bit for bit.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "calibration/pattern/dot_pattern.h"
#include "fuzz_support.h"

using namespace tessen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchFile file("dot_pattern.json");
  file.Write(data, size);

  std::string error;
  DotPattern pattern;
  if (!readDotPatternJson(pattern, file.path(), &error)) return 0;
  if (!writeDotPatternJson(pattern, file.path(), &error)) fuzz::Fail("a dot pattern that reads cannot be written");
  DotPattern again;
  if (!readDotPatternJson(again, file.path(), &error)) fuzz::Fail("a written dot pattern does not read back");
  if (again.width != pattern.width || again.height != pattern.height || again.dots.size() != pattern.dots.size() ||
      (!pattern.dots.empty() &&
       std::memcmp(again.dots.data(), pattern.dots.data(), pattern.dots.size() * sizeof(pattern.dots[0])) != 0)) {
    fuzz::Fail("a written dot pattern reads back different");
  }
  return 0;
}
