#include "terminal/font_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/scoped_temp_dir.h"
#include "terminal/glyph_cell.h"
#include "terminal/testing/terminal_test_support.h"

namespace tessen {

namespace {

// Where glyph `glyph` starts inside the file (DejaVu's loca holds long offsets).
size_t GlyphOffset(const std::vector<uint8_t>& font, uint32_t glyph) {
  EXPECT_EQ(FontField(font, FontTableOffset(font, "head") + 50, 2), 1u);
  return FontTableOffset(font, "glyf") + FontField(font, FontTableOffset(font, "loca") + 4 * glyph, 4);
}

uint32_t GlyphOf(const std::vector<uint8_t>& font, int codePoint) {
  stbtt_fontinfo info;
  EXPECT_NE(stbtt_InitFont(&info, font.data(), 0), 0);
  return uint32_t(stbtt_FindGlyphIndex(&info, codePoint));
}

// Fourteen two-part composite glyphs (accented capitals), each made of two copies of the next and
// the last of two copies of 'B': a few bytes changed, but stb would gather 2^14 copies of B's outline.
void ChainOfComposites(std::vector<uint8_t>& font) {
  std::vector<uint32_t> chain;
  for (int codePoint = 0xC0; codePoint < 0x180 && chain.size() < 14; ++codePoint) {
    const uint32_t glyph = GlyphOf(font, codePoint);
    const size_t at = GlyphOffset(font, glyph);
    if (int16_t(FontField(font, at, 2)) >= 0) continue;
    // Exactly two components, placed by x/y offsets.
    size_t p = at + 10;
    int components = 0;
    for (bool more = true; more; ++components) {
      const uint32_t flags = FontField(font, p, 2);
      if (!(flags & 2)) components = 99;
      p += 4 + ((flags & 1) ? 4 : 2) + ((flags & 8) ? 2 : (flags & 64) ? 4 : (flags & 128) ? 8 : 0);
      more = (flags & 32) != 0;
    }
    if (components == 2 && std::find(chain.begin(), chain.end(), glyph) == chain.end()) chain.push_back(glyph);
  }
  ASSERT_EQ(chain.size(), 14u);
  chain.push_back(GlyphOf(font, 'B'));
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    size_t p = GlyphOffset(font, chain[i]) + 10;
    for (int component = 0; component < 2; ++component) {
      const uint32_t flags = FontField(font, p, 2);
      SetFontField(font, p + 2, 2, chain[i + 1]);
      p += 4 + ((flags & 1) ? 4 : 2) + ((flags & 8) ? 2 : (flags & 64) ? 4 : (flags & 128) ? 8 : 0);
    }
  }
}

class FontCheckTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_{"tessen_font_check_"};
};

TEST_F(FontCheckTest, TheSystemFontPasses) {
  REQUIRE_DEJAVU_SANS_MONO(fontPath);
  const std::vector<uint8_t> font = ReadBytes(fontPath);
  std::string problem;
  EXPECT_TRUE(CheckTrueTypeFont(font, 0, &problem)) << problem;
}

// Each case damages one offset, count or glyph of an otherwise sound font the way a crafted file
// would; stb followed every one of them out of its buffers (or into endless recursion).
TEST_F(FontCheckTest, DamagedFontsAreRefusedWithTheReason) {
  REQUIRE_DEJAVU_SANS_MONO(fontPath);
  const std::vector<uint8_t> original = ReadBytes(fontPath);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string problem;
  };
  const Case cases[] = {
      {"cmap subtables far outside the file", [](std::vector<uint8_t>& f) { f = FontWithCmapFarOutside(f); },
       "its cmap subtable lies outside the file"},
      {"cmap records beyond the table",
       [](std::vector<uint8_t>& f) { SetFontField(f, FontTableOffset(f, "cmap") + 2, 2, 0xFFFF); },
       "its cmap encoding records run past the table"},
      {"cmap format 2, which stb asserts on",
       [](std::vector<uint8_t>& f) {
         const size_t cmap = FontTableOffset(f, "cmap");
         for (uint32_t r = 0; r < FontField(f, cmap + 2, 2); ++r)
           SetFontField(f, cmap + FontField(f, cmap + 4 + 8 * r + 4, 4), 2, 2);
       },
       "its cmap subtable has format 2, which is not supported"},
      {"a table past the end",
       [](std::vector<uint8_t>& f) { SetFontField(f, FontTableRecord(f, "hmtx") + 12, 4, 0x7ffffff0); },
       "one of its tables runs past the end of the file"},
      {"unknown loca format", [](std::vector<uint8_t>& f) { SetFontField(f, FontTableOffset(f, "head") + 50, 2, 2); },
       "its head table gives an unknown loca format"},
      {"ascender equal to descender",
       [](std::vector<uint8_t>& f) {
         const size_t hhea = FontTableOffset(f, "hhea");
         SetFontField(f, hhea + 4, 2, FontField(f, hhea + 6, 2));
       },
       "its ascender is not above its descender"},
      {"more long metrics than hmtx holds",
       [](std::vector<uint8_t>& f) { SetFontField(f, FontTableOffset(f, "hhea") + 34, 2, 0xFFFF); },
       "its hmtx table is shorter than hhea says"},
      {"a glyph beyond glyf",
       [](std::vector<uint8_t>& f) { SetFontField(f, FontTableOffset(f, "loca") + 4 * 40, 4, 0x7ffffff0); },
       "glyph 39 lies outside the glyf table"},
      {"a composite glyph that contains itself",
       [](std::vector<uint8_t>& f) {
         const uint32_t glyph = GlyphOf(f, 0xC0);  // À: A and a grave accent
         const size_t at = GlyphOffset(f, glyph);
         ASSERT_LT(int16_t(FontField(f, at, 2)), 0) << "not a composite glyph";
         SetFontField(f, at + 12, 2, glyph);  // the first component's glyph index
       },
       "has composite glyphs nested more than 16 deep (or containing themselves)"},
      {"a glyph that ends before it begins",
       [](std::vector<uint8_t>& f) {
         const size_t loca = FontTableOffset(f, "loca");
         SetFontField(f, loca + 4 * 40, 4, FontField(f, loca + 4 * 39, 4) - 4);
       },
       "glyph 39 ends before it begins in the loca table"},
      {"a glyph shorter than its outline",
       [](std::vector<uint8_t>& f) {
         const uint32_t glyph = GlyphOf(f, 'B');
         const size_t loca = FontTableOffset(f, "loca");
         SetFontField(f, loca + 4 * (glyph + 1), 4, FontField(f, loca + 4 * glyph, 4) + 16);
       },
       "runs past its end"},
      {"composite glyphs that repeat one another 2^14 times", ChainOfComposites,
       "has more than 262144 outline points"},
      {"CFF outlines instead of glyf",
       [](std::vector<uint8_t>& f) { std::memcpy(&f[FontTableRecord(f, "glyf")], "CFF ", 4); },
       "it has no TrueType outlines (glyf table)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> font = original;
    c.damage(font);
    std::string problem;
    EXPECT_FALSE(CheckTrueTypeFont(font, 0, &problem));
    if (c.problem.rfind("has ", 0) == 0 || c.problem.rfind("runs ", 0) == 0) {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    } else {
      EXPECT_EQ(problem, c.problem);
    }
    // loadFont refuses it with the same reason, before stb sees it.
    WriteBytes(dir_.Path("damaged.ttf"), font);
    std::vector<unsigned char> data;
    stbtt_fontinfo info;
    std::string why;
    EXPECT_FALSE(loadFont(dir_.Path("damaged.ttf"), data, info, &why));
    EXPECT_EQ(why, problem);
  }
}

// Fonts the fuzzer made that passed the check and then crashed stb.
TEST_F(FontCheckTest, FuzzingFindingsAreRefusedWithTheReason) {
  const std::string corpus = std::string(TESSEN_SOURCE_DIR) + "/fuzz/corpus/font/";
  std::vector<unsigned char> data;
  stbtt_fontinfo info;
  std::string why;
  // A collection whose first font lists "maxp" at offset 0, the collection header: stb takes a
  // table there for a missing one, counts 65535 glyphs and reads "loca" far past its end.
  EXPECT_FALSE(loadFont(corpus + "collection_maxp_at_offset_0.ttc", data, info, &why));
  EXPECT_EQ(why, "it lacks one of the tables cmap, head, hhea, hmtx, maxp and loca");

  // 'O' states a box below the baseline while its outline rises above it: the bitmap's top row
  // is the baseline and the rasteriser meets edges wholly above it (its assertion).
  ASSERT_TRUE(loadFont(corpus + "outline_above_glyph_box.ttf", data, info, &why)) << why;
  int xoff = 0, yoff = 0;
  EXPECT_TRUE(renderGlyph(info, 'O', 24.0f, xoff, yoff, &why).empty());
  EXPECT_EQ(why, "the glyph of code point 79 (glyph 3) has outline points outside its bounding box");
  // Its other glyphs are sound.
  EXPECT_FALSE(renderGlyph(info, 'A', 24.0f, xoff, yoff, &why).empty());
  EXPECT_EQ(why, "");
}

}  // namespace

}  // namespace tessen
