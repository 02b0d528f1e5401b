/*
 * Tests the terminal layout writer and the text-line angle measure against side-by-side distortion
 * maps whose eyes are affine, so every expected display position has a closed form through
 * displayOf. The layout tests write into a fixture's temporary directory and capture standard
 * output to check the progress and error lines. They then read the file back with ReadBytes and
 * decode its 28-byte records through field and LittleEndian. One test instead builds a real map
 * with CreateDistortionMaps for a screen behind the viewer and checks that no cell is found.
 */
#include "terminal/terminal_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include <opencv2/imgproc.hpp>

#include "base/error.h"
#include "base/scoped_file_size_limit.h"
#include "base/scoped_temp_dir.h"
#include "predistort/distortion_map.h"
#include "terminal/testing/terminal_test_support.h"

namespace tessen {

namespace {

// Each eye of the test maps is 100 x 100 display pixels, and the searches start at each eye's
// centre: (50, 50) and (150, 50) in side-by-side columns.
constexpr int W = 100, H = 100;
const cv::Vec2f kInitialLeft(W * 0.5f, H * 0.5f), kInitialRight(W * 1.5f, H * 0.5f);

// A side-by-side map whose eyes are affine: screen = A_e * (x_e, y, 1), x_e the eye's own column.
cv::Mat affineMap(const cv::Matx23d& left, const cv::Matx23d& right) {
  // Columns 0..99 are the left eye and 100..199 the right; each half is fed its own column x % W,
  // so both affine maps see 0..99.
  cv::Mat map(H, 2 * W, CV_32FC2);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < 2 * W; ++x) {
      const cv::Matx23d& a = x < W ? left : right;
      const cv::Vec3d p(x % W, y, 1.0);
      map.at<cv::Vec2f>(y, x) = cv::Vec2f(float((a * p)[0]), float((a * p)[1]));
    }
  return map;
}

// The display pixel of eye `a` (in that eye's own columns) showing a screen point.
cv::Vec2d displayOf(const cv::Matx23d& a, cv::Vec2d screen) {
  // invertAffineTransform gives the 2 x 3 inverse; e.g. for kLeft, screen (352, 13.33) goes back
  // to display (0.5, 11.67).
  cv::Matx23d inverse;
  cv::invertAffineTransform(a, inverse);
  return inverse * cv::Vec3d(screen[0], screen[1], 1.0);
}

cv::Matx23d rotationAndScale(double degrees, double scale, double cx, double cy) {
  // c and s fold the scale into the rotation, so the map turns by `degrees` about display (50, 50)
  // and puts that pixel on screen (cx, cy).
  const double c = std::cos(degrees * CV_PI / 180) * scale, s = std::sin(degrees * CV_PI / 180) * scale;
  // screen = scale * R * (display - (50, 50)) + (cx, cy)
  return cv::Matx23d(c, -s, cx - 50 * c + 50 * s, s, c, cy - 50 * s - 50 * c);
}

// Left eye: 8 screen pixels per display pixel, so the left 27 columns of an 80-column
// terminal fall left of the display (x < -1) and are not found. Right eye: 12 per pixel,
// every cell found.
const cv::Matx23d kLeft(8, 0, 512 - 8 * 20.5, 0, 8, 320 - 8 * 50);
const cv::Matx23d kRight(12, 0, 512 - 12 * 50, 0, 12, 320 - 12 * 50);

// Rounded tenths of a pixel, the form of every position field; lround also rounds halves away from
// zero, as layoutFixedPoint does.
long tenths(double position) { return std::lround(10.0 * position); }

// The u16 at byte `offset` of record `record`, past the 12-byte header; offsets 0, 8 and 16 start
// red, green and blue.
uint16_t field(const std::vector<uint8_t>& bytes, size_t record, int offset) {
  return static_cast<uint16_t>(LittleEndian(bytes, 12 + 28 * record + offset, 2));
}

// The calls as makeTerminal makes them: the error printed.
int WriteLayout(const std::string& path, int columns, int rows, const cv::Mat& map, cv::Vec2f initialLeft,
                cv::Vec2f initialRight, bool scan, const ScanoutScaling scaling[2]) {
  std::string error;
  if (writeTerminalLayout(path, columns, rows, map, initialLeft, initialRight, scan, scaling, &error)) return 0;
  // PrintError writes to standard output, so the captured text holds the error after the writer's
  // progress line.
  PrintError(error);
  return 1;
}

bool MeasureAngles(const cv::Mat& map, cv::Vec2f initialLeft, cv::Vec2f initialRight, float& left, float& right) {
  std::string error;
  if (measureTextLineAngles(map, initialLeft, initialRight, left, right, &error)) return true;
  PrintError(error);
  return false;
}

class TerminalLayoutTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_{"tessen_terminal_layout_"};
  // Zeroed per-eye scaling, passed wherever `scan` is false.
  ScanoutScaling noScaling_[2] = {};
};

TEST(LayoutFixedPoint, RoundsTenthsHalfAwayFromZeroAndKeepsLow16Bits) {
  // Worked cases: 1.25 is 12.5 tenths, rounded away from zero to 13; -1.25 gives -13, stored as
  // 65523; 6553.6 gives 65536, whose low 16 bits are 0; -0.04 rounds to 0.
  struct Case {
    float position;
    uint16_t stored;
  } cases[] = {{0.0f, 0},        {12.34f, 123},        {1.25f, 13},         {-1.25f, 65536 - 13},
               {0.04f, 0},       {4319.96f, 43200},    {6553.5f, 65535},    {6553.6f, 0},
               {-0.04f, 0}};
  for (const Case& c : cases) EXPECT_EQ(layoutFixedPoint(c.position), c.stored) << c.position;
}

TEST_F(TerminalLayoutTest, RecordsGiveEachCellCentreOnBothEyesAndZeroWhenNotFound) {
  const cv::Mat map = affineMap(kLeft, kRight);
  const std::string path = dir_.Path("terminal.bin");
  testing::internal::CaptureStdout();
  ASSERT_EQ(WriteLayout(path, 80, 24, map, kInitialLeft, kInitialRight, false, noScaling_), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Creating terminal output...\nWrote " + path + ". valid: 1272 invalid 648\n");

  const std::vector<uint8_t> bytes = ReadBytes(path);
  // The 12-byte header plus 1920 records of 28 bytes: 12 + 53760.
  ASSERT_EQ(bytes.size(), 53772u);
  // YTRV, version 1, three zero bytes, then 80 (0x50) columns and 24 (0x18) rows as u16.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12),
            (std::vector<uint8_t>{0x59, 0x54, 0x52, 0x56, 0x01, 0, 0, 0, 0x50, 0x00, 0x18, 0x00}));
  for (int i = 0; i < 24; ++i) {
    for (int j = 0; j < 80; ++j) {
      SCOPED_TRACE(testing::Message() << "row " << i << " column " << j);
      const size_t record = static_cast<size_t>(80 * i + j);
      // The cell centre on the 1024 x 640 screen: columns are 1024 / 80 = 12.8 pixels wide and
      // rows 640 / 24 = 26.67 high.
      const cv::Vec2d screen((j + 0.5) * 12.8, (i + 0.5) * 640.0 / 24);
      const cv::Vec2d left = displayOf(kLeft, screen);
      // The right eye's display columns follow the left eye's, hence + W.
      const cv::Vec2d right = displayOf(kRight, screen) + cv::Vec2d(W, 0);
      // Column 26's centre 339.2 falls at left display x -1.1 and column 27's centre 352 at 0.5,
      // giving 27 x 24 = 648 invalid cells and 53 x 24 = 1272 valid ones.
      if (left[0] < -1) {
        const std::vector<uint8_t> zero(28, 0);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 12 + 28 * record, bytes.begin() + 40 + 28 * record), zero);
        continue;
      }
      // Unscaled red and blue must equal green, so the same four values are expected at offsets 0,
      // 8 and 16; e.g. row 0 column 27 gives 5, 1367, 117, 244.
      const uint16_t expected[4] = {uint16_t(tenths(left[0])), uint16_t(tenths(right[0])),
                                    uint16_t(tenths(left[1])), uint16_t(tenths(right[1]))};
      for (int channel = 0; channel < 3; ++channel)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(field(bytes, record, 8 * channel + 2 * k), expected[k]);
      EXPECT_EQ(LittleEndian(bytes, 12 + 28 * record + 24, 4), 1u) << "valid, then three zero bytes";
    }
  }
}

TEST_F(TerminalLayoutTest, ScanoutRectanglesMoveRedAndBlue) {
  const cv::Mat map = affineMap(kLeft, kRight);
  // Red src is the eye's base rectangle; red_dest, blue_src and blue_dest are added to it, as the
  // printed rectangles show.
  ScanoutScaling scaling[2] = {};
  scaling[0].base = {0, 0, 100, 100};
  scaling[0].red_dest = {10, 20, -20, -40};    // red: (10, 20, 80, 60)
  scaling[0].blue_src = {0, 0, -100, 0};       // zero width: blue stays green
  scaling[1].base = {100, 0, 100, 100};
  scaling[1].red_dest = {10, 10, -20, -20};    // red: (110, 10, 80, 80)
  scaling[1].blue_dest = {0, 0, -300, 0};      // width raised to 0: every blue x is 100
  const std::string path = dir_.Path("terminal.bin");
  testing::internal::CaptureStdout();
  ASSERT_EQ(WriteLayout(path, 80, 24, map, kInitialLeft, kInitialRight, true, scaling), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  // Eye 1's blue dst prints width 0: 100 - 300 = -200 is raised to 0.
  EXPECT_EQ(out.substr(0, out.find("Wrote")),
            "Creating terminal output...\nScanout Scaling\n"
            "eye 0\nred src 0 0 100 100\nred dst 10 20 80 60\nblue src 0 0 0 100\nblue dst 0 0 100 100\n"
            "eye 1\nred src 100 0 100 100\nred dst 110 10 80 80\nblue src 100 0 100 100\nblue dst 100 0 0 100\n");

  const std::vector<uint8_t> bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 53772u);
  int checked = 0;
  for (int i = 0; i < 24; ++i) {
    for (int j = 27; j < 80; ++j) {  // the valid cells, as in the test above
      SCOPED_TRACE(testing::Message() << "row " << i << " column " << j);
      const size_t record = static_cast<size_t>(80 * i + j);
      const cv::Vec2d screen((j + 0.5) * 12.8, (i + 0.5) * 640.0 / 24);
      const cv::Vec2d left = displayOf(kLeft, screen);
      // E.g. row 0 column 27: left display (0.5, 11.67) gives red x 10 + 80 * 0.5 / 100 = 10.4,
      // stored as 104, and red y 20 + 60 * 0.1167 = 27.0, stored as 270.
      const cv::Vec2d right = displayOf(kRight, screen) + cv::Vec2d(W, 0);
      // red x left, red x right, red y left, red y right
      EXPECT_EQ(field(bytes, record, 0), uint16_t(tenths(10 + 80 * left[0] / 100)));
      EXPECT_EQ(field(bytes, record, 2), uint16_t(tenths(110 + 80 * (right[0] - 100) / 100)));
      EXPECT_EQ(field(bytes, record, 4), uint16_t(tenths(20 + 60 * left[1] / 100)));
      EXPECT_EQ(field(bytes, record, 6), uint16_t(tenths(10 + 80 * right[1] / 100)));
      // blue: left as green; right x pinned to 100, y as green
      EXPECT_EQ(field(bytes, record, 16), field(bytes, record, 8));
      // With a destination width of 0, every right-eye blue x is 100 + 0 * (...), which is 1000
      // tenths.
      EXPECT_EQ(field(bytes, record, 18), 1000);
      EXPECT_EQ(field(bytes, record, 20), field(bytes, record, 12));
      EXPECT_EQ(field(bytes, record, 22), field(bytes, record, 14));
      ++checked;
    }
  }
  // 53 valid columns in each of 24 rows, so every expected cell was checked.
  EXPECT_EQ(checked, 53 * 24);
}

TEST_F(TerminalLayoutTest, AScreenBehindTheViewerHasNoValidCell) {
  // The distortion map of a screen 1 m behind the eyes has no source position anywhere (it
  // used to hold a mirrored screen, whose cells were then found and counted valid).
  HmdConfiguration config;
  // The map's eyes have the W x H size that kInitialLeft and kInitialRight assume.
  config.device.eye_target_width_in_pixels = W;
  config.device.eye_target_height_in_pixels = H;
  cv::Mat map;
  const Matrix34 behind = {{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 1}};
  MapRequest request;
  request.W = W;
  request.H = H;
  request.srcW = 1024;
  request.srcH = 640;
  request.matHeadFromImageCenter = behind;
  request.imageWidthMeters = 1.0;
  request.ipdMeters = 0.064;
  std::string error;
  ASSERT_TRUE(CreateDistortionMaps(map, config, request, &error)) << error;
  const std::string path = dir_.Path("terminal.bin");
  testing::internal::CaptureStdout();
  // All 80 x 24 = 1920 cells are invalid, yet the file is still written and the call returns 0.
  ASSERT_EQ(WriteLayout(path, 80, 24, map, kInitialLeft, kInitialRight, false, noScaling_), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Creating terminal output...\nWrote " + path + ". valid: 0 invalid 1920\n");
}

TEST_F(TerminalLayoutTest, UnwritableOrInterruptedOutputLeavesNoFile) {
  const cv::Mat map = affineMap(kLeft, kRight);
  // A path whose parent directory does not exist cannot be written, so WriteLayout returns 1 and
  // prints the writer's error.
  const std::string missingDir = dir_.Path("no_such_dir/terminal.bin");
  testing::internal::CaptureStdout();
  EXPECT_EQ(WriteLayout(missingDir, 80, 24, map, kInitialLeft, kInitialRight, false, noScaling_), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Creating terminal output...\nError. Could not output terminal file\n");

  const std::string path = dir_.Path("terminal.bin");
  int result = 0;
  testing::internal::CaptureStdout();
  {
    // 20000 is below the 53772-byte file, so the write is cut off partway; the braces lift the
    // limit before the checks.
    const ScopedFileSizeLimit limit(20000);
    result = WriteLayout(path, 80, 24, map, kInitialLeft, kInitialRight, false, noScaling_);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Creating terminal output...\nError. Could not output terminal file\n");
  EXPECT_EQ(result, 1);
  // The cut-off write leaves nothing at `path`.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(MeasureTextLineAngles, GivesTheTurnOfTheTextLineOnEachEye) {
  // An eye whose display shows the screen turned by theta shows a horizontal text line at -theta.
  const cv::Mat map = affineMap(rotationAndScale(5.0, 4.0, 512, 320), rotationAndScale(-3.0, 4.0, 500, 330));
  float left = 0, right = 0;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(MeasureAngles(map, kInitialLeft, kInitialRight, left, right));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NEAR(left, -5.0, 1e-3);
  EXPECT_NEAR(right, 3.0, 1e-3);

  std::istringstream lines(out);
  std::string line;
  std::vector<std::string> got;
  while (std::getline(lines, line)) got.push_back(line);
  // Six fixed lines, two of them empty, are followed by the six labelled results.
  ASSERT_EQ(got.size(), 12u) << out;
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 6),
            (std::vector<std::string>{"center src 512.000000 320.000000", "center src + dx 532.000000 320.000000",
                                      "initialLeft 50.000000 50.000000", "initialRight 150.000000 50.000000", "",
                                      ""}));
  const char* labels[] = {"left centerDst ", "left dxDst ", "right centerDst ", "right dxDst ",
                          "rotation angle left ", "rotation angle right "};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(got[6 + k].rfind(labels[k], 0), 0u) << got[6 + k];
  // The left map puts display (50, 50) exactly on the screen centre, so the search ends where it
  // started.
  EXPECT_EQ(got[6], "left centerDst 50.000000 50.000000");
}

TEST(MeasureTextLineAngles, FailsWhenAnEyeCannotBeInverted) {
  const cv::Matx23d flat(0, 0, 512, 0, 0, 320);  // every pixel shows the centre: no probe
  const cv::Matx23d good = rotationAndScale(0.0, 4.0, 512, 320);
  // Each eye is made flat in turn; the search must fail before that eye's dxDst line is printed
  // and before any angle is printed.
  for (const bool leftFlat : {true, false}) {
    SCOPED_TRACE(leftFlat ? "left" : "right");
    const cv::Mat map = leftFlat ? affineMap(flat, good) : affineMap(good, flat);
    float left = 0, right = 0;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(MeasureAngles(map, kInitialLeft, kInitialRight, left, right));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string error = "Error created center point mapping. Cannot create font.\n";
    ASSERT_GE(out.size(), error.size());
    // The error is the last line of output.
    EXPECT_EQ(out.substr(out.size() - error.size()), error);
    EXPECT_EQ(out.find("rotation angle"), std::string::npos);
    EXPECT_EQ(out.find(leftFlat ? "left dxDst" : "right dxDst"), std::string::npos);
  }
}

}  // namespace

}  // namespace tessen
