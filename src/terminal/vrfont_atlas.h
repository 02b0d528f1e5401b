// The vrfont atlas: one pre-rotated 8-bit glyph cell per printable code point and eye.
#pragma once

#include <string>

namespace tessen {

// Builds the atlas of code points firstCodePoint..lastCodePoint (inclusive) from the font at
// `fontPath`, cells of cellWidth x cellHeight pixels turned by angleLeft / angleRight degrees,
// and writes it to `atlasPath`. Little-endian layout:
//
//   0                "XTRV", version 1, first code point & 0xFF, count & 0xFF, 0
//   8                2 x count records of 8 bytes, index 2 * (c - first) + eye (0 left, 1 right):
//                    u32 offset of the cell's pixels in the file, u8 width, u8 height,
//                    u8 width >> 1, u8 height >> 1; all zero for a glyph without ink
//   8 + 16 x count   the cells of the non-zero records in record order, rows top to bottom
//
// With `writeDebugImages`, also writes `atlasPath` + "_debug_left.png" / "_debug_right.png":
// every cell of an eye on a grid 16 cells wide, each inked cell outlined in grey 100 (the
// outline is drawn only there, never in the atlas).
//
// Every file is written whole through a temporary renamed into place, so a failure keeps any
// previous file. True when the atlas (and the debug images asked for) were written; false
// otherwise, with `error` (base/error.h) saying why: a font that cannot be loaded, has a glyph
// in the range that cannot be drawn safely (renderGlyph) or has no glyph with ink in the range,
// an atlas or debug image that cannot be written (both debug images are tried, and a line for
// each that failed). Nothing is written unless the whole atlas could be built.
bool buildTerminalAtlas(int firstCodePoint, int lastCodePoint, const std::string& fontPath, int cellWidth,
                        int cellHeight, float angleLeft, float angleRight, float pixelHeightLeft,
                        float pixelHeightRight, bool writeDebugImages, const std::string& atlasPath,
                        std::string* error);

}  // namespace tessen
