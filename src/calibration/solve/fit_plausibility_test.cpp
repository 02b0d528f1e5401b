/*
 * Exercises DegenerateFitReasons against a hand-built sound fit: the fixture's SetUp builds that
 * fit, each table row breaks one thing in it and checks how the first reason begins, and the last
 * test checks that a mirror alone gives one reason and that a merely less accurate fit gives none.
 */
#include "calibration/solve/fit_plausibility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "calibration/report/report_record.h"
#include "hmd/eye_calibration.h"

namespace tessen {

namespace {

constexpr int kW = 1000, kH = 800;

// A sound fit, made by hand: the camera sees a 20 x 16 grid of dots through an ideal pinhole
// (focal length 600, centred, no rotation, no distortion), the fit found that pinhole and
// identity models, and every dot found was used with a residual of 0.05 px.
class FitPlausibility : public testing::Test {
 protected:
  // Every member is reset first because the tests call SetUp again to restore the sound fit
  // between rows.
  void SetUp() override {
    camera_ = CameraIntrinsics();
    report_ = CalibrationReport();
    green_ = ChannelCorrespondences();
    eye_ = EyeCalibration();
    camera_.width = camera_.undist_width = 640;
    camera_.height = camera_.undist_height = 480;
    camera_.focal_x = camera_.focal_y = 500;
    camera_.center_x = 320;
    camera_.center_y = 240;
    report_.displayWidth = kW;
    report_.displayHeight = kH;
    report_.fx = report_.fy = 600;
    report_.cx = kW / 2.0;
    report_.cy = kH / 2.0;
    // Half a degree about the y axis, far inside kMaxEyeRotationDegrees of 45.
    report_.eyeRotationDegrees = 0.5;
    report_.eyeRotationAxis[1] = 1.0;
    for (int row = 0; row < 16; ++row) {
      for (int col = 0; col < 20; ++col) {
        // Dots run from (50, 60) to (905, 735) display pixels.
        const double px = 50 + 45.0 * col, py = 60 + 45.0 * row;
        // The camera point that sees display pixel (px, H - py) through the pinhole.
        const double xc = (px - report_.cx) / report_.fx, yc = (kH - py - report_.cy) / report_.fy;
        green_.patternPoints.emplace_back(px, py);
        green_.imagePoints.emplace_back(xc * camera_.focal_x + camera_.center_x,
                                        yc * camera_.focal_y + camera_.center_y);
      }
    }
    for (ChannelReport& channel : report_.channels) {
      channel.fitted = true;
      channel.model = DISTORT_DPOLY3;
      channel.maxR2 = 1.2;
      // Both counts are 320, so rule 6 reads its found dots from baseDots.
      channel.dotsDecoded = channel.extraction.baseDots = static_cast<int>(green_.patternPoints.size());
      for (const cv::Point2d& p : green_.patternPoints) {
        ReportedDot dot;
        dot.x = p.x;
        dot.y = p.y;
        // An RMS of 0.05 px stays above kCollapsedRms (0.01), so rule 6 does not fire on the sound
        // fit.
        dot.rx = 0.05;
        channel.used.push_back(dot);
      }
    }
    // The three models take the type and r2max the channel reports give; their coefficients are
    // left as the record sets them.
    for (DistortionModel* model : {&eye_.distortion_red, &eye_.distortion, &eye_.distortion_blue}) {
      model->type = DISTORT_DPOLY3;
      model->r2max = 1.2;
    }
  }

  std::vector<std::string> Reasons() const { return DegenerateFitReasons(report_, eye_, green_, camera_); }

  CameraIntrinsics camera_;
  CalibrationReport report_;
  ChannelCorrespondences green_;
  EyeCalibration eye_;
};

TEST_F(FitPlausibility, ASoundFitHasNoReason) {
  const std::vector<std::string> reasons = Reasons();
  // The streamed front() is evaluated only when the expectation fails, that is, when the vector is
  // not empty.
  EXPECT_TRUE(reasons.empty()) << reasons.front();
}

struct DegenerateRow {
  const char* name;
  std::function<void(CalibrationReport&, EyeCalibration&)> breakFit;
  const char* reason;  // the start of the reason given
};

TEST_F(FitPlausibility, EachKindOfDegenerateFitIsNamed) {
  const double nan = std::nan("");
  const DegenerateRow rows[] = {
      {"mirrored in x", [](CalibrationReport& r, EyeCalibration&) { r.fx = -600; },
       "the display is mirrored: the focal length ( -600 , 600 ) px is negative in x (a pattern mirrored"},
      {"mirrored in y", [](CalibrationReport& r, EyeCalibration&) { r.fy = -600; },
       "the display is mirrored: the focal length ( 600 , -600 ) px is negative in y"},
      {"zero focal length", [](CalibrationReport& r, EyeCalibration&) { r.fy = 0; },
       "the focal length ( 600 , 0 ) px is not a positive number"},
      {"focal length not a number", [nan](CalibrationReport& r, EyeCalibration&) { r.fx = nan; },
       "the focal length ( nan , 600 ) px is not a positive number"},
      // The collapse found with a capture folder holding another pattern.
      {"collapsed pinhole", [](CalibrationReport& r, EyeCalibration&) { r.fx = r.fy = 1e-5; },
       "the focal length ( 1e-05 , 1e-05 ) px is implausible: through it the dots spread "},
      {"focal length far too long", [](CalibrationReport& r, EyeCalibration&) { r.fy = 3000; },
       "the focal length ( 600 , 3e+03 ) px is implausible"},
      {"eye rotation", [](CalibrationReport& r, EyeCalibration&) { r.eyeRotationDegrees = 60; },
       "the eye rotation is 60 degrees (a headset's is within 45)"},
      {"eye rotation wound round", [](CalibrationReport& r, EyeCalibration&) { r.eyeRotationDegrees = 5.0e5; },
       "the eye rotation is 5e+05 degrees"},
      {"model that folds back", [](CalibrationReport&, EyeCalibration& e) { e.distortion_blue.coeffs[0] = 3.4e7; },
       "a model is not finite and strictly increasing over the dots' radius: blue folds back at r = "},
      {"model not finite", [nan](CalibrationReport&, EyeCalibration& e) { e.distortion.coeffs[1] = nan; },
       "a model is not finite and strictly increasing over the dots' radius: green is not finite at r = "},
      {"tiny RMS from few dots",
       [](CalibrationReport& r, EyeCalibration&) {
         // Found is baseDots, 3716; 883 is below 0.5 × 3716 = 1858, and the RMS of 1e-4 is below
         // 0.01, so only rule 6 fires.
         ChannelReport& red = r.channels[0];
         red.extraction.baseDots = 3716;
         // Growing the list from 320 to 883 dots; the loop then gives every dot the tiny residual.
         red.used.resize(883);
         for (ReportedDot& dot : red.used) dot.rx = 1e-4;
       },
       "the residual RMS is tiny although few of the dots found were used: red 0.0001 px from 883 of 3716"},
  };
  for (const DegenerateRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Restores the sound fit so each row breaks only its own field.
    SetUp();
    row.breakFit(report_, eye_);
    const std::vector<std::string> reasons = Reasons();
    ASSERT_FALSE(reasons.empty());
    // rfind from position 0 returns 0 only when the reason starts with the expected text.
    EXPECT_EQ(reasons.front().rfind(row.reason, 0), 0u) << reasons.front();
  }
}

// Mirroring changes no span, so the mirror is the one reason; a fit that is simply less
// accurate (more residual, fewer dots) is not degenerate.
TEST_F(FitPlausibility, OnlyWhatNoHeadsetHasIsDegenerate) {
  // A negative fx flips the sign of each ray's x but not its spread, so rule 3 passes and only
  // rule 4 speaks.
  report_.fx = -600;
  EXPECT_EQ(Reasons().size(), 1u);
  SetUp();
  for (ChannelReport& channel : report_.channels) {
    // Only 100 of 320 dots are used, under half, but their 3 px RMS is far above kCollapsedRms.
    channel.used.resize(100);
    for (ReportedDot& dot : channel.used) dot.rx = 3.0;
  }
  // At 30 degrees the rotation is still within the 45-degree limit.
  report_.eyeRotationDegrees = 30;
  const std::vector<std::string> reasons = Reasons();
  EXPECT_TRUE(reasons.empty()) << reasons.front();
}

}  // namespace

}  // namespace tessen
