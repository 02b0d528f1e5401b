#include "base/png_warning_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessen {
namespace {

// What the filter passes of `pieces`, written one after another.
std::string Passed(const std::vector<std::string>& pieces) {
  PngWarningFilter filter;
  std::string out;
  for (const std::string& piece : pieces) out += filter.Pass(piece.data(), piece.size());
  return out;
}

TEST(PngWarningFilter, DropsLibpngWarningLinesAndPassesEverythingElse) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    std::string passed;
  };
  const Case cases[] = {
      // libpng's own two writes: the message, then the newline.
      {"a warning", {"libpng warning: iCCP: known incorrect sRGB profile", "\n"}, ""},
      {"an error", {"libpng error: PNG input buffer is incomplete", "\n"},
       "libpng error: PNG input buffer is incomplete\n"},
      {"lines around a warning", {"a\nlibpng warning: x\nb\n"}, "a\nb\n"},
      {"a warning split anywhere", {"lib", "png war", "ning: iCCP", ": too short\nnext\n"}, "next\n"},
      {"a line that only begins alike", {"libpng", " warned\n"}, "libpng warned\n"},
      {"the words inside a line", {"note: libpng warning: x\n"}, "note: libpng warning: x\n"},
      {"a short line", {"lib\n"}, "lib\n"},
      {"empty lines", {"\n\n"}, "\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Passed(c.pieces), c.passed) << c.what;
}

// A line that cannot be a warning goes out at once, before its newline: a progress line or the
// last words before a crash are not held back.
TEST(PngWarningFilter, PassesALineAsSoonAsItCannotBeAWarning) {
  PngWarningFilter filter;
  const std::string start = "libpng";
  EXPECT_EQ(filter.Pass(start.data(), start.size()), "");
  const std::string rest = " is fine, 50 %";
  EXPECT_EQ(filter.Pass(rest.data(), rest.size()), "libpng is fine, 50 %");
}

}  // namespace
}  // namespace tessen
