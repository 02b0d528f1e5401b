#include "terminal/glyph_cell.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/scoped_temp_dir.h"
#include "terminal/testing/terminal_test_support.h"

namespace tessen {

namespace {

const cv::Point2f kCentre(11.0f, 14.0f);

cv::Mat terminalCell(const cv::Mat& glyph, double angle, int xoff, int yoff) {
  return makeRotatedGlyphCell(glyph, 22, 28, kCentre, angle, xoff, yoff, -4, 8);
}

// A glyph whose every pixel is distinct, so a misplaced or flipped copy shows.
cv::Mat numberedGlyph(int w, int h) {
  cv::Mat glyph(h, w, CV_8UC1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) glyph.at<uint8_t>(y, x) = static_cast<uint8_t>(1 + x + 17 * y);
  return glyph;
}

// Independent placement: draw the glyph onto a canvas large enough to hold it anywhere, with
// the cell in the middle, and cut the cell out.
cv::Mat expectedUnrotatedCell(const cv::Mat& glyph, int xoff, int yoff) {
  const int margin = 200;
  cv::Mat canvas = cv::Mat::zeros(28 + 2 * margin, 22 + 2 * margin, CV_8UC1);
  glyph.copyTo(canvas(cv::Rect(margin + 7 + xoff, margin + 22 + yoff, glyph.cols, glyph.rows)));
  return canvas(cv::Rect(margin, margin, 22, 28)).clone();
}

bool sameImage(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

TEST(MakeRotatedGlyphCell, QuarterTurnsMoveAPixelAboutTheCellCentre) {
  // One full-ink pixel with the pen origin at (7, 22): xoff 0, yoff -10 puts it at (7, 12).
  const cv::Mat dot(1, 1, CV_8UC1, cv::Scalar(255));
  struct Case {
    double angle;
    cv::Point expected;
  } cases[] = {{0, {7, 12}}, {90, {9, 18}}, {-90, {13, 10}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    const cv::Mat cell = terminalCell(dot, c.angle, 0, -10);
    ASSERT_EQ(cell.size(), cv::Size(22, 28));
    EXPECT_EQ(cell.at<uint8_t>(c.expected), 255);
    EXPECT_EQ(cv::sum(cell)[0], 255.0) << "ink elsewhere than the expected pixel";
  }
}

TEST(MakeRotatedGlyphCell, PlacesTheGlyphAtThePenOriginAndClipsAtEveryEdge) {
  struct Case {
    const char* name;
    int w, h, xoff, yoff;
  } cases[] = {
      {"inside", 10, 15, 1, -15},
      {"touching every edge", 22, 28, -7, -22},
      {"above the top", 8, 30, 0, -28},
      {"left of column 0", 12, 6, -10, -6},
      {"past the right edge", 20, 5, 3, -5},
      {"below the bottom", 6, 12, 0, 0},
      {"larger than the cell on all sides", 40, 50, -15, -35},
      {"wholly left", 5, 5, -12, -5},
      {"wholly right", 5, 5, 15, -5},
      {"wholly above", 5, 5, 0, -40},
      {"wholly below", 5, 5, 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Mat glyph = numberedGlyph(c.w, c.h);
    const cv::Mat cell = terminalCell(glyph, 0.0, c.xoff, c.yoff);
    EXPECT_TRUE(sameImage(cell, expectedUnrotatedCell(glyph, c.xoff, c.yoff)));
  }
}

TEST(MakeRotatedGlyphCell, EmptyGlyphGivesAZeroCellOfFullSize) {
  const cv::Mat cell = terminalCell(cv::Mat(), 45.0, 0, 0);
  ASSERT_EQ(cell.size(), cv::Size(22, 28));
  EXPECT_EQ(cell.type(), CV_8UC1);
  EXPECT_EQ(cv::countNonZero(cell), 0);
}

TEST(MakeRotatedGlyphCell, RotationKeepsTheCellSizeAndLosesInkPastTheBorder) {
  // A full cell of ink turned by 45 degrees leaves its corners uncovered.
  const cv::Mat full(28, 22, CV_8UC1, cv::Scalar(255));
  const cv::Mat cell = terminalCell(full, 45.0, -7, -22);
  ASSERT_EQ(cell.size(), cv::Size(22, 28));
  EXPECT_EQ(cell.at<uint8_t>(14, 11), 255);
  for (const cv::Point corner : {cv::Point(0, 0), cv::Point(21, 0), cv::Point(0, 27), cv::Point(21, 27)})
    EXPECT_EQ(cell.at<uint8_t>(corner), 0) << corner;
}

class LoadFontTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_{"tessen_glyph_cell_"};
};

TEST_F(LoadFontTest, RefusesWhatIsNotAFont) {
  REQUIRE_DEJAVU_SANS_MONO(fontPath);
  std::vector<uint8_t> truncated = ReadBytes(fontPath);
  truncated.resize(truncated.size() / 2);
  WriteBytes(dir_.Path("empty.ttf"), {});
  WriteBytes(dir_.Path("text.ttf"), std::vector<uint8_t>(200, 'x'));
  WriteBytes(dir_.Path("truncated.ttf"), truncated);
  // A collection header that promises a font but holds none.
  WriteBytes(dir_.Path("empty.ttc"), {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 0});

  std::filesystem::create_directories(dir_.Path("folder.ttf"));

  for (const char* name : {"missing.ttf", "empty.ttf", "text.ttf", "truncated.ttf", "empty.ttc", "folder.ttf"}) {
    std::vector<unsigned char> data;
    stbtt_fontinfo info;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(loadFont(dir_.Path(name), data, info)) << name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << name;
  }
}

TEST_F(LoadFontTest, CollectionUsesItsFirstFont) {
  REQUIRE_DEJAVU_SANS_MONO(fontPath);
  // Wrap the font into a one-font collection: a 16-byte header in front, so every table
  // offset of the font's directory moves by 16.
  const std::vector<uint8_t> font = ReadBytes(fontPath);
  std::vector<uint8_t> collection = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16};
  collection.insert(collection.end(), font.begin(), font.end());
  const int numTables = (font[4] << 8) | font[5];
  for (int t = 0; t < numTables; ++t) {
    uint8_t* field = &collection[16 + 12 + 16 * t + 8];
    const uint32_t offset = (uint32_t(field[0]) << 24 | field[1] << 16 | field[2] << 8 | field[3]) + 16;
    for (int b = 0; b < 4; ++b) field[b] = static_cast<uint8_t>(offset >> (24 - 8 * b));
  }
  WriteBytes(dir_.Path("one.ttc"), collection);

  std::vector<unsigned char> plainData, collectionData;
  stbtt_fontinfo plain, wrapped;
  ASSERT_TRUE(loadFont(fontPath, plainData, plain));
  ASSERT_TRUE(loadFont(dir_.Path("one.ttc"), collectionData, wrapped));
  int px = 0, py = 0, cx = 0, cy = 0;
  const cv::Mat a = renderGlyph(plain, 'g', 24.0f, px, py);
  const cv::Mat b = renderGlyph(wrapped, 'g', 24.0f, cx, cy);
  EXPECT_TRUE(sameImage(a, b));
  EXPECT_EQ(cv::Point(px, py), cv::Point(cx, cy));
}

TEST(RenderGlyph, MatchesTheRasterisersCodePointBitmapAndOwnsItsPixels) {
  REQUIRE_DEJAVU_SANS_MONO(fontPath);
  std::vector<unsigned char> data;
  stbtt_fontinfo info;
  ASSERT_TRUE(loadFont(fontPath, data, info));
  for (int codePoint : {int('A'), int('g'), int('~'), 0xC0 /* À, above the cell */}) {
    SCOPED_TRACE(codePoint);
    int xoff = 0, yoff = 0;
    const cv::Mat glyph = renderGlyph(info, codePoint, 24.0f, xoff, yoff);
    int w = 0, h = 0, ex = 0, ey = 0;
    unsigned char* reference = stbtt_GetCodepointBitmap(&info, 0, stbtt_ScaleForPixelHeight(&info, 24.0f),
                                                        codePoint, &w, &h, &ex, &ey);
    ASSERT_NE(reference, nullptr);
    EXPECT_TRUE(sameImage(glyph, cv::Mat(h, w, CV_8UC1, reference)));
    EXPECT_EQ(cv::Point(xoff, yoff), cv::Point(ex, ey));
    EXPECT_TRUE(glyph.u != nullptr) << "the image must own its pixels";
    stbtt_FreeBitmap(reference, nullptr);
  }
  int xoff = 0, yoff = 0;
  EXPECT_TRUE(renderGlyph(info, ' ', 24.0f, xoff, yoff).empty());
}

// Fuzzing found fonts whose glyph box is inverted; the rasteriser sizes its bitmap from that box
// without a check. A huge box is refused as well. The seed font of fuzz/ has 'A' (glyph 2) at
// offset 36 of its glyf table and 'O' (glyph 3) at 68; their boxes are rewritten here.
TEST_F(LoadFontTest, GlyphWithADamagedBoxIsNotDrawn) {
  const std::vector<uint8_t> seed = ReadBytes(std::string(TESSEN_SOURCE_DIR) + "/fuzz/corpus/font/tiny_format4.ttf");
  ASSERT_FALSE(seed.empty());
  const size_t glyf = 184;  // the seed's table directory puts glyf here
  auto setBox = [](std::vector<uint8_t>& font, size_t glyph, int xMin, int yMin, int xMax, int yMax) {
    const int box[4] = {xMin, yMin, xMax, yMax};
    for (int k = 0; k < 4; ++k) {
      font[glyph + 2 + 2 * k] = static_cast<uint8_t>((box[k] >> 8) & 0xFF);
      font[glyph + 3 + 2 * k] = static_cast<uint8_t>(box[k] & 0xFF);
    }
  };
  std::vector<uint8_t> font = seed;
  setBox(font, glyf + 36, 550, 700, 50, 0);         // 'A' inverted on both axes
  setBox(font, glyf + 68, -32000, -32000, 32000, 32000);  // 'O' beyond 4096 pixels at 100 pixels high
  WriteBytes(dir_.Path("damaged.ttf"), font);

  std::vector<unsigned char> data;
  stbtt_fontinfo info;
  ASSERT_TRUE(loadFont(dir_.Path("damaged.ttf"), data, info));
  int xoff = 0, yoff = 0;
  std::string why;
  EXPECT_TRUE(renderGlyph(info, 'A', 24.0f, xoff, yoff, &why).empty());
  EXPECT_EQ(why, "the glyph of code point 65 (glyph 2) has outline points outside its bounding box");
  EXPECT_TRUE(renderGlyph(info, 'O', 100.0f, xoff, yoff, &why).empty());
  EXPECT_EQ(why, "the glyph of code point 79 (glyph 3) would be drawn more than 4096 pixels wide or high");

  // The undamaged seed draws both.
  WriteBytes(dir_.Path("seed.ttf"), seed);
  ASSERT_TRUE(loadFont(dir_.Path("seed.ttf"), data, info));
  EXPECT_FALSE(renderGlyph(info, 'A', 24.0f, xoff, yoff, &why).empty());
  EXPECT_FALSE(renderGlyph(info, 'O', 100.0f, xoff, yoff, &why).empty());
  EXPECT_EQ(why, "");
}

}  // namespace

}  // namespace tessen
