// The dot pattern's binary form: any bytes must read or be refused without a large allocation,
// and a pattern with dots that reads must write and read back to the same dots, bit for bit. As
// /dotpatterntojson converts it, without a size it must write as JSON and read back to the same
// dots; with one, be written only when it reads back too.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "calibration/pattern/dot_pattern.h"
#include "fuzz_support.h"

using namespace tessen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchFile file("dot_pattern.bin");
  file.Write(data, size);

  std::string error;
  DotPattern pattern;
  if (!readDotPatternBinary(pattern, file.path(), 1080, 1200, &error)) return 0;
  // A pattern without dots, or with a dot that is not a finite number, reads, but the writers
  // refuse it (the JSON form cannot hold it).
  if (pattern.dots.empty()) return 0;
  for (const cv::Point2d& dot : pattern.dots) {
    if (!std::isfinite(dot.x) || !std::isfinite(dot.y)) return 0;
  }
  static const fuzz::ScratchFile json("dot_pattern_from_binary.json");
  for (const int side : {0, 1080}) {
    DotPattern converted = pattern;
    converted.width = converted.height = side;
    const bool written = writeDotPatternJson(converted, json.path(), &error);
    if (side == 0 && !written) fuzz::Fail("a binary pattern without a size cannot be written as JSON");
    DotPattern back;
    if (written && (!readDotPatternJson(back, json.path(), &error) || back.width != side || back.height != side ||
                    back.dots != converted.dots)) {
      fuzz::Fail("a binary pattern written as JSON does not read back the same");
    }
  }
  if (!writeDotPatternBinary(pattern, file.path(), &error)) fuzz::Fail("a dot pattern that reads cannot be written");
  DotPattern again;
  if (!readDotPatternBinary(again, file.path(), 1080, 1200, &error)) fuzz::Fail("a written dot pattern does not read back");
  if (again.dots.size() != pattern.dots.size() ||
      (!pattern.dots.empty() &&
       std::memcmp(again.dots.data(), pattern.dots.data(), pattern.dots.size() * sizeof(pattern.dots[0])) != 0)) {
    fuzz::Fail("a written dot pattern reads back different");
  }
  return 0;
}
