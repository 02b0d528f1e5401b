// Fonts: whatever loadFont accepts, the rasteriser must draw without reading outside the file.
// A few code points are drawn into terminal cells: mapped ones, unmapped ones (the fallback
// glyph) and the ends of the Unicode range, through the format 4 and format 12 maps.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "terminal/glyph_cell.h"

using namespace tessen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchFile file("font.ttf");
  file.Write(data, size);

  std::vector<unsigned char> fontData;
  stbtt_fontinfo fontInfo;
  if (!loadFont(file.path(), fontData, fontInfo)) return 0;

  for (const int codePoint : {int('A'), int('O'), int(' '), int('g'), 0xE9, 0x4E00, 0xFFFF, 0x1F600, 0x10FFFF}) {
    int xoff = 0, yoff = 0;
    const cv::Mat glyph = renderGlyph(fontInfo, codePoint, 24.0f, xoff, yoff);
    if (!glyph.empty()) (void)makeRotatedGlyphCell(glyph, 22, 28, cv::Point2f(11.0f, 14.0f), 7.5, xoff, yoff, -4, 8);
  }
  return 0;
}
