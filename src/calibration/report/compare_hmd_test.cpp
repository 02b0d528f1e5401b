#include "calibration/report/compare_hmd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "base/scoped_temp_dir.h"
#include "base/plot_axes.h"
#include "hmd/hmd_file.h"

namespace tessen {

namespace {

// A small non-square headset with a DPOLY3 lens per channel and off-centre optics.
HmdConfiguration Headset(int W = 120, int H = 96) {
  HmdConfiguration config;
  config.device.eye_target_width_in_pixels = W;
  config.device.eye_target_height_in_pixels = H;
  config.device.num_windows = 1;
  config.device.last_eye = eEYE_RIGHT;
  const double c0[3] = {-0.17, -0.18, -0.19};
  for (EyeCalibration& eye : config.eyes) {
    eye.intrinsics = {{0.85f, 0, 0.03f, 0, 0.85f * W / H, -0.01f, 0, 0, 1}};
    DistortionModel* models[3] = {&eye.distortion_red, &eye.distortion, &eye.distortion_blue};
    for (int c = 0; c < 3; ++c) {
      models[c]->type = DISTORT_DPOLY3;
      models[c]->coeffs[0] = c0[c];
      models[c]->coeffs[1] = 0.02;
      models[c]->center_x = 0.02 + 0.004 * c;
      models[c]->center_y = -0.01;
      models[c]->r2max = 2.5;
    }
  }
  return config;
}

// The same optics with the whole picture moved by (dx, dy) display pixels: the principal point
// of the intrinsics (stored as N K M, so K02 = 1 - 2 cx / W and K12 = 2 cy / H - 1) and every
// model's centre (in units of half the display width).
HmdConfiguration Shifted(HmdConfiguration config, double dx, double dy) {
  const int W = config.device.eye_target_width_in_pixels, H = config.device.eye_target_height_in_pixels;
  for (EyeCalibration& eye : config.eyes) {
    eye.intrinsics.m[2] = float(eye.intrinsics.m[2] - 2.0 * dx / W);
    eye.intrinsics.m[5] = float(eye.intrinsics.m[5] + 2.0 * dy / H);
    for (DistortionModel* model : {&eye.distortion_red, &eye.distortion, &eye.distortion_blue}) {
      model->center_x += dx / (W / 2.0);
      model->center_y += dy / (W / 2.0);
    }
  }
  return config;
}

TEST(CompareHmdEyes, AFileAgainstItselfAgreesEverywhere) {
  const HmdConfiguration a = Headset();
  for (Eye eye : {eEYE_LEFT, eEYE_RIGHT}) {
    HmdComparison result;
    std::string error;
    ASSERT_TRUE(CompareHmdEyes(a, a, eye, result, &error)) << error;
    EXPECT_EQ(result.width, 120);
    EXPECT_EQ(result.height, 96);
    ASSERT_GT(result.area.pixels, 0);
    for (const ChannelDisagreement& c : result.channels) {
      for (const DisagreementFigures& f : {c.measured, c.whole}) {
        EXPECT_EQ(f.rms, 0.0);
        EXPECT_EQ(f.max, 0.0);
        EXPECT_EQ(f.leftOut, 0);
      }
      EXPECT_EQ(c.whole.compared, 120 * 96);
      EXPECT_EQ(c.measured.compared, result.area.pixels);
    }
  }
}

// Moving the whole picture by d (the principal point and every model's centre) moves every
// pixel's twin by exactly d, in the measured area as over the display; the pixels whose twin
// falls off the display are left out. Tolerance 2e-4 px for whole-pixel shifts (the search stops
// within 1e-4 map units, and the maps are single precision); 3e-3 px for fractional ones, where
// the bilinear sampling of the map adds its own error (on this 120-pixel display; it shrinks
// with the display's size).
TEST(CompareHmdEyes, AShiftOfTheWholeDisplayIsMeasuredAsItsLength) {
  const int W = 120, H = 96;
  const HmdConfiguration a = Headset(W, H);
  struct Case {
    double dx, dy;
    int64_t leftOut;
  };
  for (const Case& c : {Case{2, 0, 2 * H}, Case{0, -2, 2 * W}, Case{1.2, 1.6, 2 * H + 2 * W - 4}}) {
    const double tolerance = c.dx == std::floor(c.dx) && c.dy == std::floor(c.dy) ? 2e-4 : 3e-3;
    HmdComparison result;
    std::string error;
    // Each channel's distances as they are measured (only green's are kept).
    double smallest[3] = {1e9, 1e9, 1e9};
    const auto measured = [&](int k, const ChannelDisagreement& channel) {
      ASSERT_EQ(channel.distance.size(), cv::Size(W, H));
      for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
          const float d = channel.distance.at<float>(y, x);
          if (!std::isnan(d)) smallest[k] = std::min(smallest[k], double(d));
        }
      }
    };
    ASSERT_TRUE(CompareHmdEyes(a, Shifted(a, c.dx, c.dy), eEYE_RIGHT, result, &error, measured)) << error;
    for (int k = 0; k < 3; ++k) {
      const ChannelDisagreement& channel = result.channels[k];
      EXPECT_NEAR(channel.measured.rms, 2.0, tolerance) << c.dx << " " << c.dy;
      EXPECT_NEAR(channel.measured.max, 2.0, tolerance) << c.dx << " " << c.dy;
      EXPECT_NEAR(channel.whole.rms, 2.0, tolerance) << c.dx << " " << c.dy;
      EXPECT_NEAR(channel.whole.max, 2.0, tolerance) << c.dx << " " << c.dy;
      EXPECT_EQ(channel.whole.leftOut, c.leftOut) << c.dx << " " << c.dy;
      EXPECT_EQ(channel.whole.compared + channel.whole.leftOut, int64_t(W) * H);
      EXPECT_NEAR(smallest[k], 2.0, tolerance);
      EXPECT_EQ(channel.distance.empty(), k != kGreenChannel);
    }
  }
}

// The measured area is the intersection of the two files' discs: radius (W/2) sqrt(r2max) around
// each green centre, or the radius given. Pixel counts against the discs' areas.
TEST(CompareHmdEyes, TheMeasuredAreaIsWhereBothFilesSawDots) {
  const int W = 120, H = 96;
  HmdConfiguration a = Headset(W, H);
  for (EyeCalibration& eye : a.eyes) {
    eye.distortion.center_x = eye.distortion.center_y = 0.0;  // the display's centre, (60, 48)
    eye.distortion.r2max = 0.25;                              // 30 px
  }
  HmdConfiguration b = a;
  b.eyes[eEYE_LEFT].distortion.center_x = 0.5;  // 30 px to the right: the discs meet at their centres
  struct Case {
    const HmdConfiguration* b;
    double radius;
    double expectedPixels;
  };
  const double disc = CV_PI * 30 * 30;
  const double lens = 2 * 30 * 30 * std::acos(0.5) - 15 * std::sqrt(4 * 30 * 30 - 30 * 30);  // two discs 30 apart
  for (const Case& c : {Case{&a, 0, disc}, Case{&b, 0, lens}, Case{&a, 20, CV_PI * 400}, Case{&b, 15, 0}}) {
    const MeasuredArea area = FindMeasuredArea(a, *c.b, eEYE_LEFT, W, H, c.radius);
    EXPECT_NEAR(double(area.pixels), c.expectedPixels, 0.03 * c.expectedPixels + 2) << c.radius;
    EXPECT_EQ(area.pixels, cv::countNonZero(area.mask));
    EXPECT_EQ(area.givenRadius, c.radius > 0);
  }
  // A model difference that grows with the radius is smaller in the measured area than over the
  // display; a radius that takes in the whole display gives the whole display's figures.
  b = a;
  b.eyes[eEYE_LEFT].distortion.coeffs[1] += 0.02;
  HmdComparison small, everything;
  std::string error;
  ASSERT_TRUE(CompareHmdEyes(a, b, eEYE_LEFT, small, &error)) << error;
  ASSERT_TRUE(CompareHmdEyes(a, b, eEYE_LEFT, everything, &error, nullptr, 1e6)) << error;
  const ChannelDisagreement& green = small.channels[kGreenChannel];
  EXPECT_GT(green.measured.compared, 0);
  EXPECT_LT(green.measured.max, 0.5 * green.whole.max);  // beyond r2max the clamped factor grows no more
  EXPECT_EQ(everything.channels[kGreenChannel].measured.rms, green.whole.rms);
  EXPECT_EQ(everything.channels[kGreenChannel].measured.compared, green.whole.compared);
  // Measuring only the area leaves the rest out, with the same figures inside.
  HmdComparison only;
  ASSERT_TRUE(CompareHmdEyes(a, b, eEYE_LEFT, only, &error, nullptr, 0, true)) << error;
  EXPECT_EQ(only.channels[kGreenChannel].measured.rms, green.measured.rms);
  EXPECT_EQ(only.channels[kGreenChannel].whole.compared, 0);
}

// The area's mask, row runs and all, is the pixel test of its definition: within both discs.
TEST(CompareHmdEyes, TheMeasuredAreaHoldsExactlyThePixelsWithinBothDiscs) {
  const int W = 150, H = 110;
  struct Case {
    double ax, ay, bx, by, r2a, r2b;
  };
  // Centres in units of half the width; discs inside, across the edges, beyond the display, apart.
  for (const Case& c : {Case{0.0, 0.0, 0.1, -0.05, 0.3, 0.2}, Case{0.9, 0.6, 0.7, 0.5, 1.5, 2.0},
                        Case{-1.6, 0.0, -1.5, 0.1, 0.5, 0.6}, Case{-0.5, 0.0, 0.5, 0.0, 0.04, 0.04}}) {
    HmdConfiguration a = Headset(W, H), b = a;
    a.eyes[eEYE_LEFT].distortion.center_x = c.ax;
    a.eyes[eEYE_LEFT].distortion.center_y = c.ay;
    a.eyes[eEYE_LEFT].distortion.r2max = c.r2a;
    b.eyes[eEYE_LEFT].distortion.center_x = c.bx;
    b.eyes[eEYE_LEFT].distortion.center_y = c.by;
    b.eyes[eEYE_LEFT].distortion.r2max = c.r2b;
    const MeasuredArea area = FindMeasuredArea(a, b, eEYE_LEFT, W, H, 0.0);
    int64_t expected = 0;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const bool inside = std::hypot(x - area.centre[0].x, y - area.centre[0].y) <= area.radius[0] &&
                            std::hypot(x - area.centre[1].x, y - area.centre[1].y) <= area.radius[1];
        expected += inside;
        ASSERT_EQ(area.mask.at<uint8_t>(y, x), inside ? 255 : 0) << c.ax << " " << x << " " << y;
      }
    }
    EXPECT_EQ(area.pixels, expected) << c.ax;
  }
}

// After a calibration the change is measured on a grid refined where it matters; its pixel counts
// and maximum are those of comparing every pixel, bit for bit, and its RMS agrees far below the
// printed digits. Cases: no change; shifts, whole and fractional, that leave a band at the edge
// out (wider than the band always computed in full); a lens change whose largest effect lies
// inside the area, not at its rim; one that grows to the rim.
TEST(CompareHmdEyes, TheChangeAfterACalibrationIsTheFullComparisonsOnAGrid) {
  const int W = 240, H = 200;
  const HmdConfiguration a = Headset(W, H);
  HmdConfiguration inside = a, rim = a;
  for (EyeCalibration& eye : inside.eyes) {
    for (DistortionModel* model : {&eye.distortion_red, &eye.distortion, &eye.distortion_blue}) {
      model->coeffs[0] += 0.004;  // the change grows as r^3 - 2.5 r^5: largest at r^2 = 0.24
      model->coeffs[1] -= 0.01;
      model->r2max = 1.2;
    }
  }
  for (EyeCalibration& eye : rim.eyes) eye.distortion.coeffs[1] += 0.01;
  const HmdConfiguration cases[] = {a, Shifted(a, 0.6, 0.0), Shifted(a, 5.0, -3.0), Shifted(a, 1.2, 1.6), inside,
                                    rim};
  for (size_t k = 0; k < std::size(cases); ++k) {
    for (Eye eye : {eEYE_LEFT, eEYE_RIGHT}) {
      HmdComparison full;
      ModelChange change;
      std::string error;
      ASSERT_TRUE(CompareHmdEyes(a, cases[k], eye, full, &error, nullptr, 0.0, true)) << error;
      ASSERT_TRUE(MeasureModelChange(a, cases[k], eye, change, &error)) << error;
      EXPECT_EQ(change.areaPixels, full.area.pixels);
      for (int c = 0; c < 3; ++c) {
        const DisagreementFigures &want = full.channels[c].measured, &got = change.channels[c];
        EXPECT_EQ(got.compared, want.compared) << k << " " << c;
        EXPECT_EQ(got.leftOut, want.leftOut) << k << " " << c;
        EXPECT_EQ(got.max, want.max) << k << " " << c;
        EXPECT_NEAR(got.rms, want.rms, 1e-3 * want.rms + 1e-6) << k << " " << c;
      }
    }
  }
}

TEST(CompareHmdEyes, DisplaysOfDifferentSizesAreRefused) {
  HmdComparison result;
  std::string error;
  EXPECT_FALSE(CompareHmdEyes(Headset(120, 96), Headset(120, 90), eEYE_LEFT, result, &error));
  EXPECT_EQ(error, "The HMD files' displays differ in size ( 120 x 96 and 120 x 90 )");
  HmdConfiguration noDisplay;
  EXPECT_FALSE(CompareHmdEyes(noDisplay, noDisplay, eEYE_LEFT, result, &error));
  EXPECT_EQ(error, "The HMD files give no display size ( 0 x 0 )");
}

class RunCompareHmdTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SaveHmdConfiguration(Headset(), a_));
    ASSERT_TRUE(SaveHmdConfiguration(Shifted(Headset(), 1, 0), b_));
  }
  std::string Run(const std::string& a, const std::string& b, const std::string& eye, const std::string& out,
                  int& status) {
    testing::internal::CaptureStdout();
    status = RunCompareHmd(a, b, eye, out);
    return testing::internal::GetCapturedStdout();
  }

  ScopedTempDir dir_{"tessen_compare_hmd_"};
  std::string a_ = dir_.Path("a.json"), b_ = dir_.Path("b.json"), png_ = dir_.Path("heat.png");
};

TEST_F(RunCompareHmdTest, PrintsEachChannelAndWritesTheHeatMap) {
  int status = -1;
  const std::string out = Run(a_, b_, "left", png_, status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "Reading HMD configuration from:  " + a_ + "\nReading HMD configuration from:  " + b_ +
                     "\nComparing the left eye over 120 x 96 display pixels: p' is where the second file shows the "
                     "direction the first file gives pixel p.\n"
                     "In the measured area (within each file's green r2max: 94.9 px around ( 61.4 , 47.4 ) and 94.9 "
                     "px around ( 62.4 , 47.4 ), 11520 pixels):\n"
                     "red    |p' - p|  RMS 1.000 px  max 1.000 px  ( 11424 pixels compared, 96 left out )\n"
                     "green  |p' - p|  RMS 1.000 px  max 1.000 px  ( 11424 pixels compared, 96 left out )\n"
                     "blue   |p' - p|  RMS 1.000 px  max 1.000 px  ( 11424 pixels compared, 96 left out )\n"
                     "Over the whole display:\n"
                     "red    |p' - p|  RMS 1.000 px  max 1.000 px  ( 11424 pixels compared, 96 left out )\n"
                     "green  |p' - p|  RMS 1.000 px  max 1.000 px  ( 11424 pixels compared, 96 left out )\n"
                     "blue   |p' - p|  RMS 1.000 px  max 1.000 px  ( 11424 pixels compared, 96 left out )\n"
                     "Wrote comparison heat map ( " +
                     png_ + " ).\n");
  const cv::Mat heat = cv::imread(png_, cv::IMREAD_UNCHANGED);
  ASSERT_FALSE(heat.empty());
  EXPECT_EQ(heat.type(), CV_8UC3);
  EXPECT_GE(heat.cols, 480);  // a small display is enlarged, with room for the title and scale
  EXPECT_GT(heat.rows, 96 * 4);
}

TEST_F(RunCompareHmdTest, FailuresSayWhyAndWriteNothing) {
  const std::string empty = dir_.Path("empty.json");
  { std::ofstream(empty) << "{}"; }
  struct Case {
    std::string a, b, eye, out;
    std::string lastLine;
  };
  const Case cases[] = {
      {a_, b_, "Left", png_, "ERROR:  Eye is not \"left\" or \"right\" ( Left ).\n"},
      {a_, b_, "left", dir_.Path("heat.unknown"), "ERROR:  Could not write comparison heat map ( " +
                                                       dir_.Path("heat.unknown") + " ).\n"},
      {dir_.Path("missing.json"), b_, "left", png_,
       "ERROR:  Could not read HMD JSON file ( " + dir_.Path("missing.json") + " ).\n    file is empty or does not exist\n"},
      {a_, dir_.Path("missing.json"), "right", png_,
       "ERROR:  Could not read HMD JSON file ( " + dir_.Path("missing.json") + " ).\n    file is empty or does not exist\n"},
      {a_, empty, "left", png_, "ERROR:  The HMD files' displays differ in size ( 120 x 96 and 0 x 0 ).\n"},
      {a_, b_, "left", dir_.Path("no/such/folder/heat.png"),
       "ERROR:  Could not write comparison heat map ( " + dir_.Path("no/such/folder/heat.png") + " ).\n"},
  };
  for (const Case& c : cases) {
    int status = 0;
    const std::string out = Run(c.a, c.b, c.eye, c.out, status);
    EXPECT_EQ(status, 1) << out;
    ASSERT_GE(out.size(), c.lastLine.size()) << out;
    EXPECT_EQ(out.substr(out.size() - c.lastLine.size()), c.lastLine);
    EXPECT_FALSE(std::filesystem::exists(png_)) << out;
  }
}

// Narrow displays are enlarged for legibility, but a sliver of 1 x 8192 pixels must not become a
// picture of 480 x 3.9 million; large displays are reduced to kMaxHeatMapSide.
TEST(CompareHmdHeatMap, PictureIsBoundedWhateverTheDisplaysShape) {
  ScopedTempDir dir;
  struct Case {
    int W, H;
    cv::Size atLeast, atMost;
  };
  const Case cases[] = {
      {1, 8192, cv::Size(1, kMaxHeatMapSide), cv::Size(400, kMaxHeatMapSide + 400)},
      {8192, 1, cv::Size(kMaxHeatMapSide, 1), cv::Size(kMaxHeatMapSide + 400, 400)},
      {2160, 2160, cv::Size(kMaxHeatMapSide, kMaxHeatMapSide), cv::Size(kMaxHeatMapSide + 400, kMaxHeatMapSide + 400)},
      {40, 30, cv::Size(480, 360), cv::Size(480 + 400, 360 + 400)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H));
    HmdComparison comparison;
    comparison.width = c.W;
    comparison.height = c.H;
    for (ChannelDisagreement& channel : comparison.channels) {
      channel.distance = cv::Mat(c.H, c.W, CV_32F, cv::Scalar(0.5));
      channel.whole.max = channel.whole.rms = 0.5;
      channel.whole.compared = int64_t(c.W) * c.H;
    }
    const std::string path = dir.Path("heat.png");
    ASSERT_TRUE(WriteComparisonHeatMap(comparison, eEYE_LEFT, path));
    const cv::Mat picture = cv::imread(path);
    EXPECT_GE(picture.cols, c.atLeast.width);
    EXPECT_GE(picture.rows, c.atLeast.height);
    EXPECT_LE(picture.cols, c.atMost.width);
    EXPECT_LE(picture.rows, c.atMost.height);
  }
}

// The walkthrough's case: hundredths of a pixel inside the measured area, a hundred outside. On
// the heat map's scale the inside is neither the bottom colour nor that of the outside, and a
// white line runs round it.
TEST(CompareHmdHeatMap, HundredthsInsideAndHundredsOutsideBothShow) {
  ScopedTempDir dir;
  const int W = 480, H = 400;
  HmdComparison comparison;
  comparison.width = W;
  comparison.height = H;
  comparison.area.mask = cv::Mat::zeros(H, W, CV_8U);
  cv::circle(comparison.area.mask, cv::Point(240, 200), 120, cv::Scalar(255), cv::FILLED);
  comparison.area.pixels = cv::countNonZero(comparison.area.mask);
  // File a measured the disc, file b a larger one to its right: only beyond both is nothing
  // measured.
  comparison.area.centre[0] = cv::Point2d(240, 200);
  comparison.area.radius[0] = 120;
  comparison.area.centre[1] = cv::Point2d(300, 200);
  comparison.area.radius[1] = 160;
  for (ChannelDisagreement& channel : comparison.channels) {
    channel.distance = cv::Mat(H, W, CV_32F, cv::Scalar(100.0f));
    channel.distance.setTo(0.02f, comparison.area.mask);
    channel.measured = {0.02, 0.02, comparison.area.pixels, 0};
    channel.whole = {80.0, 100.0, int64_t(W) * H, 0};
  }
  const std::string path = dir.Path("heat.png");
  ASSERT_TRUE(WriteComparisonHeatMap(comparison, eEYE_LEFT, path));
  const cv::Mat picture = cv::imread(path);
  ASSERT_FALSE(picture.empty());
  // One display pixel per picture pixel: find the display's top-left corner from the layout.
  const DisplayPlacement place = PlaceDisplay(W, H, 0, 64 + kAxisMarginTop, kAxisMarginLeft + W + kAxisMarginRight);
  const auto at = [&](double x, double y) {
    const cv::Point2d p = place.ToPicture(x, y);
    return picture.at<cv::Vec3b>(int(p.y), int(p.x));
  };
  const ColourScale scale = LogScaleUpTo(100.0);
  const cv::Scalar bottom = scale.Colour(0.0), inside = scale.Colour(0.02);
  EXPECT_EQ(at(240, 200), cv::Vec3b(uchar(inside[0]), uchar(inside[1]), uchar(inside[2])));
  EXPECT_NE(at(240, 200), cv::Vec3b(uchar(bottom[0]), uchar(bottom[1]), uchar(bottom[2])));
  EXPECT_NE(at(240, 200), at(10, 10));
  // Measured by file b alone: the scale's colour of 100 px; measured by neither: marked (faded or
  // hatched), not that colour.
  const cv::Scalar hundred = scale.Colour(100.0);
  const cv::Vec3b full{uchar(hundred[0]), uchar(hundred[1]), uchar(hundred[2])};
  EXPECT_EQ(at(420.5, 200.5), full);
  for (double x : {10.5, 11.5, 12.5}) EXPECT_NE(at(x, 10.5), full) << x;
  EXPECT_NE(at(40.5, 380.5), full);
  // The outline: white on the disc's edge, left and right of its centre.
  EXPECT_EQ(at(120, 200), cv::Vec3b(255, 255, 255));
  EXPECT_EQ(at(359.5, 200), cv::Vec3b(255, 255, 255));
}

}  // namespace

}  // namespace tessen
