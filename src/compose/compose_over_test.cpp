/*
 * Tests ComposeOver end to end through files in a temporary directory. Each test writes its inputs
 * with imwrite, runs the operation with stdout captured, and reads the output back unchanged. The
 * cases cover the blend per pixel, centring and cropping with odd slack, the output channel count,
 * each refusal message and failed writes. Success must print nothing; a failure must print exactly
 * its one line and leave no output file.
 */
#include "compose/compose_over.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "base/scoped_temp_dir.h"

namespace tessen {

namespace fs = std::filesystem;

namespace {

class ComposeOverTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }
  // Returns the path, so a call can feed straight into Compose. A later Save of the same name
  // overwrites the file, which the looped cases rely on.
  std::string Save(const std::string& name, const cv::Mat& image) {
    EXPECT_TRUE(cv::imwrite(Path(name), image));
    return Path(name);
  }
  // Runs the operation and returns what it printed.
  std::string Compose(const std::string& fg, const std::string& bg, const std::string& out, int expectedStatus) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(ComposeOver(fg, bg, out), expectedStatus);
    return testing::internal::GetCapturedStdout();
  }
  cv::Mat Output(const std::string& name) { return cv::imread(Path(name), cv::IMREAD_UNCHANGED); }

  ScopedTempDir dir_{"tessen_compose_"};
};

TEST_F(ComposeOverTest, SourceOverOnStraightAlpha) {
  // One pixel per case, foreground over background, blue green red alpha.
  struct Case {
    cv::Vec4b fg, bg, expected;
  };
  // Worked values: case 3 gives 255 x 0.50196 = 128 blue over an alpha of 1. Case 5 is the fully
  // transparent branch, so the background's colour 9 becomes 0. In case 6 the background alpha of
  // 0 leaves ao = af = 1, so the foreground's colour passes unchanged.
  const Case cases[] = {
      {{10, 20, 30, 255}, {200, 200, 200, 255}, {10, 20, 30, 255}},  // opaque replaces
      {{10, 20, 30, 0}, {50, 60, 70, 255}, {50, 60, 70, 255}},       // transparent leaves the background
      {{255, 0, 0, 128}, {0, 0, 0, 255}, {128, 0, 0, 255}},          // half blue over opaque black
      {{90, 90, 90, 128}, {90, 90, 90, 128}, {90, 90, 90, 192}},     // 0.50196 + 0.50196 * 0.49804 = 0.75196
      {{0, 0, 0, 0}, {9, 9, 9, 0}, {0, 0, 0, 0}},                    // nothing covers: all zero
      {{40, 80, 120, 255}, {1, 2, 3, 0}, {40, 80, 120, 255}},        // over a transparent background
  };
  const int n = static_cast<int>(std::size(cases));
  cv::Mat fg(1, n, CV_8UC4), bg(1, n, CV_8UC4);
  for (int i = 0; i < n; ++i) {
    fg.at<cv::Vec4b>(0, i) = cases[i].fg;
    bg.at<cv::Vec4b>(0, i) = cases[i].bg;
  }
  EXPECT_EQ(Compose(Save("fg.png", fg), Save("bg.png", bg), Path("out.png"), 0), "");
  const cv::Mat out = Output("out.png");
  ASSERT_EQ(out.type(), CV_8UC4);
  for (int i = 0; i < n; ++i) EXPECT_EQ(out.at<cv::Vec4b>(0, i), cases[i].expected) << "case " << i;
}

TEST_F(ComposeOverTest, ForegroundIsCentredAndCropped) {
  // The foreground's blue channel holds its own column (or row) number; the background is grey 7.
  auto numbered = [](int cols, int rows, bool byColumn) {
    cv::Mat m(rows, cols, CV_8UC4);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < cols; ++x) m.at<cv::Vec4b>(y, x) = {static_cast<uchar>(byColumn ? x : y), 0, 0, 255};
    }
    return m;
  };
  struct Case {
    cv::Size fg, bg;
    bool byColumn;
    int firstCovered, lastCovered;  // on the output, along the numbered axis
    int firstNumber;                // foreground number at firstCovered
  };
  // First case: (200 - 100) / 2 = 50, so columns 50..149 are covered. Fourth case: (15 - 10) / 2 =
  // 2, so rows 2..11 are covered.
  const Case cases[] = {
      {{100, 4}, {200, 4}, true, 50, 149, 0},
      {{100, 4}, {101, 4}, true, 0, 99, 0},     // odd slack goes to the right
      {{201, 4}, {100, 4}, true, 0, 99, 50},    // uses foreground columns 50..149
      {{4, 10}, {4, 15}, false, 2, 11, 0},      // odd slack goes below
      {{4, 15}, {4, 10}, false, 0, 9, 2},       // -5 / 2 truncates to -2
  };
  for (const Case& c : cases) {
    const std::string fg = Save("fg.png", numbered(c.fg.width, c.fg.height, c.byColumn));
    // A one-channel background makes the output three-channel, which is why pixels are read as
    // Vec3b below.
    const std::string bg = Save("bg.png", cv::Mat(c.bg, CV_8UC1, cv::Scalar(7)));
    EXPECT_EQ(Compose(fg, bg, Path("out.png"), 0), "");
    const cv::Mat out = Output("out.png");
    ASSERT_EQ(out.size(), c.bg);
    const int extent = c.byColumn ? c.bg.width : c.bg.height;
    for (int i = 0; i < extent; ++i) {
      // Row or column 1 lies inside every image here, since the narrow axis is always 4.
      const cv::Vec3b pixel = c.byColumn ? out.at<cv::Vec3b>(1, i) : out.at<cv::Vec3b>(i, 1);
      const bool covered = i >= c.firstCovered && i <= c.lastCovered;
      const cv::Vec3b expected =
          covered ? cv::Vec3b(static_cast<uchar>(c.firstNumber + i - c.firstCovered), 0, 0) : cv::Vec3b(7, 7, 7);
      ASSERT_EQ(pixel, expected) << c.fg << " on " << c.bg << " at " << i;
    }
  }
}

TEST_F(ComposeOverTest, OutputChannelsFollowTheBackground) {
  // The 2 x 2 foreground lands at (1, 1) on each 4 x 4 background, since (4 - 2) / 2 = 1.
  const std::string fg = Save("fg.png", cv::Mat(2, 2, CV_8UC4, cv::Scalar(255, 0, 0, 255)));
  struct Case {
    cv::Mat bg;
    int outputType;
    cv::Scalar uncovered;
  };
  const Case cases[] = {
      {cv::Mat(4, 4, CV_8UC1, cv::Scalar(77)), CV_8UC3, {77, 77, 77}},
      {cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3)), CV_8UC3, {1, 2, 3}},
      {cv::Mat(4, 4, CV_8UC4, cv::Scalar(1, 2, 3, 40)), CV_8UC4, {1, 2, 3, 40}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compose(fg, Save("bg.png", c.bg), Path("out.png"), 0), "");
    const cv::Mat out = Output("out.png");
    ASSERT_EQ(out.type(), c.outputType);
    cv::Mat expected(4, 4, c.outputType, c.uncovered);
    // The opaque foreground replaces the background exactly. For three-channel output the fourth
    // scalar value is ignored.
    expected(cv::Rect(1, 1, 2, 2)).setTo(cv::Scalar(255, 0, 0, 255));
    EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0) << "background type " << c.bg.type();
  }
}

TEST_F(ComposeOverTest, RefusalsWriteNothing) {
  const std::string rgba = Save("rgba.png", cv::Mat(2, 2, CV_8UC4, cv::Scalar::all(9)));
  const std::string rgb = Save("rgb.png", cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(9)));
  // PNG keeps 16 bits under IMREAD_UNCHANGED, so these files reach the depth checks. The float
  // background uses TIFF, which can hold 32-bit float.
  const std::string deep = Save("deep.png", cv::Mat(2, 2, CV_16UC4, cv::Scalar::all(900)));
  const std::string deepBg = Save("deep_bg.png", cv::Mat(2, 2, CV_16UC3, cv::Scalar::all(900)));
  const std::string floatBg = Save("float_bg.tiff", cv::Mat(2, 2, CV_32FC3, cv::Scalar::all(0.5)));
  // Grey plus alpha: two channels (the PNG reader would expand it to four).
  const std::string greyAlpha = Path("ga.pam");
  // A 2 x 2 PAM with two samples per pixel needs 2 x 2 x 2 = 8 bytes of data.
  std::ofstream(greyAlpha, std::ios::binary)
      << "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n"
      << std::string(8, '\x40');
  const std::string missing = Path("missing.png");
  const std::string out = Path("out.png");

  struct Case {
    std::string fg, bg, message;
  };
  // The foreground is fully checked before the background is read, so the background cases need a
  // valid RGBA foreground to reach their messages.
  const Case cases[] = {
      {missing, rgba, "Failed to load foreground image: " + missing + "\n"},
      {rgb, rgba, "Foreground must be RGBA (4 channels), got 3\n"},
      {deep, rgba, "Foreground must be 8-bit per channel, got 16U\n"},
      {rgba, missing, "Failed to load background image: " + missing + "\n"},
      {rgba, greyAlpha, "Unsupported background channel count: 2\n"},
      {rgba, deepBg, "Background must be 8-bit per channel, got 16U\n"},
      {rgba, floatBg, "Background must be 8-bit per channel, got 32F\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compose(c.fg, c.bg, out, 1), c.message);
    EXPECT_FALSE(fs::exists(out)) << c.message;
  }
}

TEST_F(ComposeOverTest, FailedWriteIsReportedAndLeavesNoFile) {
  const std::string fg = Save("fg.png", cv::Mat(2, 2, CV_8UC4, cv::Scalar::all(9)));
  const std::string bg = Save("bg.png", cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(9)));
  // An unknown extension, no extension and a missing folder all fail. The folder case is refused
  // before either image is decoded.
  for (const std::string& out : {Path("out.unknownformat"), Path("no_extension"), Path("no/such/folder/out.png")}) {
    EXPECT_EQ(Compose(fg, bg, out, 1), "Failed to write output image: " + out + "\n");
    EXPECT_FALSE(fs::exists(out));
  }
  // Only the two inputs remain, so no failed atomic write left a file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);  // fg and bg only

  // Another format the image library knows is written as asked.
  EXPECT_EQ(Compose(fg, bg, Path("out.bmp"), 0), "");
  // A three-channel background gives a three-channel BMP.
  EXPECT_EQ(Output("out.bmp").type(), CV_8UC3);
}

}  // namespace

}  // namespace tessen
