// The checks a TrueType font must pass before stb_truetype may read it.
//
// stb_truetype trusts every offset and count in the font: a table, cmap subtable or glyph that
// points outside the file makes it read (and, through a glyph's bitmap size, write) outside its
// buffers, and a composite glyph that contains itself recurses until the stack runs out. This
// check follows every offset stb will follow when it initialises the font, maps code points and
// draws glyphs, and refuses the font unless all of them stay inside the file:
//   - the table directory and every table it lists (a table at offset 0 is missing, as stb takes
//     it: in a collection that offset is the collection's header);
//   - "head" (indexToLocFormat 0 or 1), "hhea" (ascender above descender) and "hmtx" (its long
//     metrics), "maxp" (the glyph count);
//   - "cmap": its encoding records, and the subtable stb selects (the last Unicode one), which
//     must be of format 0, 4, 6, 12 or 13 and hold everything a look-up reads, including the
//     glyph arrays that format 4's range offsets point into; format 12 and 13 groups must give
//     glyph indices below 2^31;
//   - "loca" and "glyf": every glyph lies inside "glyf" and does not end before it begins; a
//     simple glyph's contour end points, instructions, flags and coordinates lie inside the
//     glyph; a composite glyph's components lie inside the glyph, give their offsets as x/y
//     values and nest at most kMaxCompositeDepth deep; no glyph has more than
//     kMaxGlyphVertices outline points, its components' included.
// Whether a glyph's outline stays inside its stated box, which the rasteriser relies on, is
// checked when the glyph is drawn (renderGlyph, glyph_cell.h).
// Fonts with CFF outlines (no "glyf") are refused: stb reads them through a buffer it sizes at
// 512 MB whatever the file holds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tessen {

constexpr int kMaxCompositeDepth = 16;
// Far above the few thousand points of the most detailed real glyph; stb holds them all at once.
constexpr unsigned kMaxGlyphVertices = 1u << 18;

// True when the font starting at `offset` in `data` passes; otherwise false with `why` saying
// what is wrong with it, as a phrase the caller quotes ("its head table is too short").
bool CheckTrueTypeFont(const std::vector<unsigned char>& data, size_t offset, std::string* why);

}  // namespace tessen
