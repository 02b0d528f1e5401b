// Glyphs of a TrueType font drawn into fixed-size cells that are turned about their centre.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <stb_truetype.h>

namespace tessen {

// Reads the whole file into `fontData` and initialises `fontInfo` for the first font in it
// (the first font of a collection). `fontInfo` points into `fontData`: keep the buffer alive
// and unmoved while the font is used. False, silently, for a missing or unreadable file, an
// empty collection, a font that fails CheckTrueTypeFont (font_check.h) or data the
// rasteriser rejects; `problem`, when given, then says which.
bool loadFont(const std::string& path, std::vector<unsigned char>& fontData, stbtt_fontinfo& fontInfo,
              std::string* problem = nullptr);

// Rasterises one code point so that the font's ascender-to-descender height spans
// `pixelHeight` pixels (code points the font does not map use its fallback glyph 0).
// Returns an 8-bit coverage image (0 = background) that owns its pixels; empty for a glyph
// without outline. `xoff`, `yoff` give the position of its top-left pixel relative to the
// pen origin on the baseline, x right and y down (`yoff` < 0 for ink above the baseline).
// A glyph the rasteriser cannot draw safely (an outline point outside the glyph's box, which
// includes any outline in an inverted box, or a bitmap more than 4096 pixels wide or high) is
// not drawn: the result is empty and `problem`, when given, says why; it is cleared otherwise.
cv::Mat renderGlyph(const stbtt_fontinfo& fontInfo, int codePoint, float pixelHeight, int& xoff, int& yoff,
                    std::string* problem = nullptr);

// Draws `glyph` into a new zeroed cell of nOutputGlyphHeight rows x nOutputGlyphWidth columns
// and turns the cell in place about `centre` by `angleDegrees` (positive = counter-clockwise on
// screen, y down), bilinear, border 0.
//
// The pen origin sits at centre + (originOffsetX, originOffsetY); the glyph's top-left pixel
// goes to (floor(originOffsetX + centre.x + xoff + 0.5), floor(originOffsetY + centre.y + yoff
// + 0.5)), in single precision. What falls outside the cell is cut off, before and after the
// rotation. An empty glyph gives the zeroed cell unturned.
cv::Mat makeRotatedGlyphCell(const cv::Mat& glyph, int nOutputGlyphWidth, int nOutputGlyphHeight,
                             cv::Point2f centre, double angleDegrees, int xoff, int yoff,
                             int originOffsetX, int originOffsetY);

}  // namespace tessen
