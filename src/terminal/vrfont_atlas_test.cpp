/*
 * Builds a terminal atlas from a monospace font into the fixture's temporary directory. It then
 * checks the file byte by byte against stb_truetype's own rasterisation of each code point from 33
 * to 192, and checks the two debug images written beside it. The failure tests check that each
 * failing input prints its cause, returns 1 and leaves neither an atlas nor a debug image. They
 * also check that a write cut short keeps the earlier atlas unchanged, and that an unwritable
 * debug image fails the run after the atlas is kept.
 */
#include "terminal/vrfont_atlas.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <opencv2/imgcodecs.hpp>

#include "base/error.h"
#include "base/scoped_file_size_limit.h"
#include "base/scoped_temp_dir.h"
#include "terminal/glyph_cell.h"
#include "terminal/testing/terminal_test_support.h"

namespace tessen {

namespace {

// Code points 33 to 192 inclusive are 160 glyphs, each with one record for the left eye and one
// for the right.
constexpr int kFirst = 33, kLast = 192, kCount = 160;
// Pixels start after an 8-byte header and 2 x 160 records of 8 bytes, so at 8 + 2560 = 2568. A 22
// x 28 cell of one-byte pixels takes 616 bytes.
constexpr size_t kPixelBase = 2568, kCellBytes = 22 * 28;

class VrfontAtlasTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_{"tessen_vrfont_atlas_"};
};

// The rasteriser's own bitmap of a code point, the oracle for what the atlas holds.
// Builds the atlas as makeTerminal does: the error printed, 0 when built, 1 otherwise.
int BuildAtlas(int first, int last, const std::string& font, int cellWidth, int cellHeight, float angleLeft,
               float angleRight, float heightLeft, float heightRight, bool debug, const std::string& atlas) {
  std::string error;
  if (buildTerminalAtlas(first, last, font, cellWidth, cellHeight, angleLeft, angleRight, heightLeft, heightRight,
                         debug, atlas, &error))
    return 0;
  PrintError(error);
  return 1;
}

// An empty bitmap means the font draws no ink for the code point. xoff and yoff place the bitmap's
// top-left corner relative to the pen origin.
struct ReferenceGlyph {
  cv::Mat bitmap;
  int xoff = 0, yoff = 0;
};

ReferenceGlyph referenceGlyph(const stbtt_fontinfo& font, int codePoint) {
  ReferenceGlyph g;
  int w = 0, h = 0;
  unsigned char* pixels = stbtt_GetCodepointBitmap(&font, 0, stbtt_ScaleForPixelHeight(&font, 24.0f),
                                                   codePoint, &w, &h, &g.xoff, &g.yoff);
  // The Mat only wraps stb's buffer, so it is cloned before the next line frees that buffer. A
  // null buffer leaves the bitmap empty. The 24-pixel scale matches the heights every test passes.
  if (pixels) g.bitmap = cv::Mat(h, w, CV_8UC1, pixels).clone();
  stbtt_FreeBitmap(pixels, nullptr);
  return g;
}

TEST_F(VrfontAtlasTest, WritesHeaderRecordsAndCellsInRecordOrder) {
  REQUIRE_DEJAVU_SANS_MONO(fontPath);
  const std::string atlas = dir_.Path("terminal.vrfont");
  testing::internal::CaptureStdout();
  const int result = BuildAtlas(kFirst, kLast, fontPath, 22, 28, 0.0f, 7.5f, 24.0f, 24.0f, true, atlas);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Writing atlas...\nWrote vrfont " + atlas + "\n");
  ASSERT_EQ(result, 0);

  const std::vector<uint8_t> bytes = ReadBytes(atlas);
  ASSERT_GE(bytes.size(), kPixelBase);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
            (std::vector<uint8_t>{0x58, 0x54, 0x52, 0x56, 0x01, 0x21, 0xA0, 0x00}));

  std::vector<unsigned char> fontData;
  stbtt_fontinfo font;
  ASSERT_TRUE(loadFont(fontPath, fontData, font));
  // Cells follow the records with no gap and in record order, so each inked record's offset is the
  // previous one plus 616.
  size_t nextOffset = kPixelBase;
  for (int c = kFirst; c <= kLast; ++c) {
    const bool inked = !referenceGlyph(font, c).bitmap.empty();
    for (int eye = 0; eye < 2; ++eye) {
      SCOPED_TRACE(testing::Message() << "code point " << c << " eye " << eye);
      // For 'A' (65) the left record sits at 8 + 8 x 64 = 520 and the right record at 528.
      const size_t record = 8 + 8 * (2 * (c - kFirst) + eye);
      const std::vector<uint8_t> fields(bytes.begin() + record + 4, bytes.begin() + record + 8);
      // A code point without ink gets an all-zero record for both eyes and no cell, so nextOffset
      // does not move.
      if (!inked) {
        EXPECT_EQ(LittleEndian(bytes, record, 4), 0u);
        EXPECT_EQ(fields, std::vector<uint8_t>(4, 0));
        continue;
      }
      EXPECT_EQ(LittleEndian(bytes, record, 4), nextOffset);
      EXPECT_EQ(fields, (std::vector<uint8_t>{22, 28, 11, 14}));
      nextOffset += kCellBytes;
    }
  }
  EXPECT_EQ(bytes.size(), nextOffset);

  // Left cell of 'A' (angle 0): the bitmap at the pen origin (7, 22), rows top to bottom;
  // the right cell (turned) differs.
  const ReferenceGlyph a = referenceGlyph(font, 'A');
  const size_t leftRecord = 8 + 8 * (2 * ('A' - kFirst));
  // The Mats wrap the file's bytes in place. The const_cast only satisfies the constructor;
  // nothing writes through them.
  const cv::Mat left(28, 22, CV_8UC1, const_cast<uint8_t*>(&bytes[LittleEndian(bytes, leftRecord, 4)]));
  const cv::Mat right(28, 22, CV_8UC1, const_cast<uint8_t*>(&bytes[LittleEndian(bytes, leftRecord + 8, 4)]));
  // The pen origin (7, 22) is in cell coordinates, and the bitmap's rectangle is shifted by its
  // offsets. For 'A', a negative yoff puts the rectangle above row 22.
  const cv::Rect ink(7 + a.xoff, 22 + a.yoff, a.bitmap.cols, a.bitmap.rows);
  EXPECT_EQ(cv::countNonZero(left(ink) != a.bitmap), 0);
  // Inside the rectangle the pixels already match, so equal sums mean every pixel outside it is
  // zero.
  EXPECT_EQ(cv::sum(left)[0], cv::sum(a.bitmap)[0]) << "ink outside the glyph's place";
  EXPECT_GT(cv::countNonZero(left != right), 0);

  // Debug images: 16 cells a row; inked cells outlined in grey 100, the atlas itself unoutlined.
  const cv::Mat debugLeft = cv::imread(atlas + "_debug_left.png", cv::IMREAD_UNCHANGED);
  const cv::Mat debugRight = cv::imread(atlas + "_debug_right.png", cv::IMREAD_UNCHANGED);
  // 160 cells at 16 a row make 10 rows: 16 x 22 = 352 wide and 10 x 28 = 280 high.
  ASSERT_EQ(debugLeft.size(), cv::Size(352, 280));
  ASSERT_EQ(debugLeft.type(), CV_8UC1);
  ASSERT_EQ(debugRight.size(), cv::Size(352, 280));
  const int aIndex = 'A' - kFirst;
  // 'A' is index 32, which is column 0 of row 2, so its slot is the 22 x 28 rectangle at (0, 56).
  const cv::Mat slot = debugLeft(cv::Rect(22 * (aIndex % 16), 28 * (aIndex / 16), 22, 28));
  const cv::Rect inner(1, 1, 20, 26);
  EXPECT_EQ(cv::countNonZero(slot(inner) != left(inner)), 0);
  cv::Mat border = slot.clone();
  // With the inside painted grey 100, any pixel that is not 100 would be a frame pixel of some
  // other value.
  border(inner).setTo(100);
  EXPECT_EQ(cv::countNonZero(border != 100), 0);
  EXPECT_EQ(left.at<uint8_t>(0, 0), 0);

  const int emptyIndex = 160 - kFirst;  // no-break space: no ink, no outline
  ASSERT_TRUE(referenceGlyph(font, 160).bitmap.empty());
  EXPECT_EQ(cv::countNonZero(debugRight(cv::Rect(22 * (emptyIndex % 16), 28 * (emptyIndex / 16), 22, 28))), 0);
}

TEST_F(VrfontAtlasTest, FailuresNameTheCauseAndLeaveNoFiles) {
  REQUIRE_DEJAVU_SANS_MONO(fontPath);
  WriteBytes(dir_.Path("notafont.ttf"), std::vector<uint8_t>(100, 'x'));
  std::filesystem::create_directories(dir_.Path("existing_dir"));
  const std::string inkless = dir_.Path("inkless.ttf");
  WriteBytes(inkless, FontWithoutInk(ReadBytes(fontPath)));
  struct Case {
    std::string font, atlas, expectedOutput;
  } cases[] = {
      {dir_.Path("notafont.ttf"), dir_.Path("a.vrfont"),
       "ERROR:  Could not load font ( " + dir_.Path("notafont.ttf") + " ).\n    it is not a font, or an empty collection\n"},
      {dir_.Path("missing.ttf"), dir_.Path("a.vrfont"),
       "ERROR:  Could not load font ( " + dir_.Path("missing.ttf") + " ).\n    it does not exist\n"},
      {inkless, dir_.Path("a.vrfont"),
       "ERROR:  No glyph of the font ( " + inkless + " ) has ink for code points 33 to 192.\n"},
      {fontPath, dir_.Path("no_such_dir/a.vrfont"), "Writing atlas...\nError. Could not output atlas file\n"},
      {fontPath, dir_.Path("existing_dir"), "Writing atlas...\nError. Could not output atlas file\n"},
      // Opens, then fails to write: a device is not removed like a partial file would be.
      {fontPath, "/dev/full", "Writing atlas...\nError. Could not output atlas file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.atlas);
    if (c.atlas.rfind("/dev/", 0) == 0 && !std::filesystem::exists(c.atlas)) continue;
    testing::internal::CaptureStdout();
    EXPECT_EQ(BuildAtlas(kFirst, kLast, c.font, 22, 28, 0, 0, 24, 24, true, c.atlas), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expectedOutput);
    // The test checks for a regular file rather than for existence, because existing_dir and
    // /dev/full exist before the run.
    EXPECT_FALSE(std::filesystem::is_regular_file(c.atlas));
    EXPECT_FALSE(std::filesystem::exists(c.atlas + "_debug_left.png"));
    EXPECT_FALSE(std::filesystem::exists(c.atlas + "_debug_right.png"));
  }
  // The failed write must not have replaced /dev/full with a regular file.
  EXPECT_TRUE(!std::filesystem::exists("/dev/full") || std::filesystem::is_character_file("/dev/full"));
}

TEST_F(VrfontAtlasTest, AWriteThatFailsHalfwayLeavesNoPartialAtlas) {
  REQUIRE_DEJAVU_SANS_MONO(fontPath);
  const std::string atlas = dir_.Path("terminal.vrfont");
  // A previous atlas of three bytes, which the failed run must leave as it was.
  WriteBytes(atlas, {1, 2, 3});
  int result = 0;
  testing::internal::CaptureStdout();
  {
    // The limit is above the 2568 bytes of header and records but below the whole atlas, so
    // writing stops partway. The scope ends the limit before the file is read back.
    const ScopedFileSizeLimit limit(4000);
    result = BuildAtlas(kFirst, kLast, fontPath, 22, 28, 0, 0, 24, 24, false, atlas);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Writing atlas...\nError. Could not output atlas file\n");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(ReadBytes(atlas), (std::vector<uint8_t>{1, 2, 3}));  // the previous atlas, byte for byte
  // Only one entry may remain: the old atlas, with no partial file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), std::filesystem::directory_iterator()),
            1);
}

TEST_F(VrfontAtlasTest, ADebugImageThatCannotBeWrittenFailsTheRun) {
  REQUIRE_DEJAVU_SANS_MONO(fontPath);
  const std::string atlas = dir_.Path("terminal.vrfont");
  // A directory occupies the right debug image's path, so writing that image must fail.
  std::filesystem::create_directories(atlas + "_debug_right.png");  // a folder where the image goes
  testing::internal::CaptureStdout();
  EXPECT_EQ(BuildAtlas(kFirst, kLast, fontPath, 22, 28, 0, 0, 24, 24, true, atlas), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Writing atlas...\nWrote vrfont " + atlas +
                                                        "\nERROR:  Could not write debug image ( " + atlas +
                                                        "_debug_right.png ).\n");
  // Neither the atlas nor the left image, both written before the failure, is removed.
  EXPECT_TRUE(std::filesystem::is_regular_file(atlas));
  EXPECT_TRUE(std::filesystem::is_regular_file(atlas + "_debug_left.png"));
}

}  // namespace

}  // namespace tessen
