// End to end through the capture simulator: photographs of a known headset eye, /calibrate's
// driver, and the saved HMD file compared with the truth. Slow (rendering and extraction of
// full-size captures): the suite's name puts it under the CTest label "slow".
#include <ceres/rotation.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/file_io.h"
#include "base/matrix_ops.h"
#include "base/scoped_temp_dir.h"
#include "calibration/camera/camera_loading.h"
#include "calibration/pattern/dot_pattern_generation.h"
#include "calibration/run/calibration_driver.h"
#include "calibration/setup/calibration_params.h"
#include "calibration/simulation/capture_simulator.h"
#include "calibration/simulation/testing/display_truth_comparison.h"
#include "calibration/solve/channel_residual.h"
#include "calibration/solve/eye_solve.h"
#include "distortion/poly_distorter.h"
#include "hmd/hmd_configuration.h"

namespace tessen {

namespace fs = std::filesystem;

namespace {

// Display size in pixels. It sets the pattern, the pinhole centre and the pixel scale kW/2 used in
// Compare.
constexpr int kW = 1600, kH = 1440;  // a non-square display

// One instantiation: the eye to calibrate, whether the fit uses the loss function (which also
// picks the simulator seed), and that eye's eyeballcamera_from_head rotation as an angle-axis
// vector.
struct AccuracyCase {
  const char* eye;
  bool loss;
  double eyeballCameraFromHead[3];
};

// Errors of one calibration against the truth: per-channel RMS and maximum display-position
// errors, the eye-to-head rotation error in degrees, and the largest forward-then-inverse
// round-trip error in display pixels.
struct Figures {
  double rms[3] = {}, max[3] = {};
  double eyeToHeadDegrees = 0.0;
  double inverseMax = 0.0;
};

class SlowCalibrationAccuracy : public testing::TestWithParam<AccuracyCase> {
 protected:
  void SetUp() override {
    const AccuracyCase& row = GetParam();
    testing::internal::CaptureStdout();  // one line per placed dot
    std::string placeError;
    // Placing the dots prints a line for each dot; that output is captured and discarded.
    const bool placed = placeDots(setup_.pattern, kW, kH, 1000, 25.0f, &placeError);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(placed) << placeError;
    sortDotsFromCentre(setup_.pattern);
    const std::string cameraSource = std::string(TESSEN_SOURCE_DIR) + "/examples/calibration/camera.json";
    std::string error;
    ASSERT_TRUE(LoadCameraIntrinsics(cameraSource, setup_.camera, &error)) << error;

    SimulatedEye& eye = setup_.eye;
    eye.focus[0] = 610.0;
    eye.focus[1] = 640.0;
    eye.pctr[0] = kW / 2.0 + 14.0;
    eye.pctr[1] = kH / 2.0 - 9.0;
    eye.eye[0] = 0.025;
    eye.eye[1] = -0.035;
    eye.eye[2] = 0.012;
    // The same offsets are given to the simulator and, below, to the calibration parameters, so
    // the fit knows the subpixel layout it is tested on.
    const double offsets[3][2] = {{0.33, -0.21}, {0, 0}, {-0.33, 0.21}};
    const double coeffs[3][3] = {{0.16, 0.035, 0.004}, {0.18, 0.03, 0.005}, {0.20, 0.025, 0.006}};
    for (int c = 0; c < 3; ++c) {
      eye.subpixelOffsets[c][0] = offsets[c][0];
      eye.subpixelOffsets[c][1] = offsets[c][1];
      eye.models[c].type = DISTORT_DPOLY3;
      for (int k = 0; k < 3; ++k) eye.models[c].coeffs[k] = coeffs[c][k];
    }
    SetModelCentresFromPinholes(eye, kW, kH);
    setup_.seed = row.loss ? 7 : 3;

    // Two green dots far off their place: the outliers to be found.
    truth_ = ComputeCaptureTruth(setup_);
    std::vector<int> visible;
    for (size_t i = 0; i < truth_[1].dots.size(); ++i) {
      if (truth_[1].dots[i].visible) visible.push_back(static_cast<int>(i));
    }
    ASSERT_GT(visible.size(), 500u);
    // Moves the 41st and 301st visible green dots by (7, -6), a length of about 9.2. That is far
    // above outlier_error_threshold 2.0, and two such dots stay within max_outliers_to_reject 5.
    for (int k : {40, 300}) {
      setup_.displacements.push_back({1, visible[k], cv::Point2d(7.0, -6.0)});
      displaced_.push_back(visible[k]);
    }

    capture_ = dir_.Path("capture");
    const CaptureSimulation simulation = SimulateCapture(setup_);
    // The capture folder has to hold the pattern before the channel captures are written into it.
    ASSERT_TRUE(WriteCapturePattern(capture_, setup_.pattern, &error)) << error;
    for (int c = 0; c < 3; ++c) {
      ASSERT_TRUE(WriteChannelCaptures(capture_, c, static_cast<int>(setup_.pattern.dots.size()),
                                       simulation.captures[c], &error))
          << error;
    }
    fs::create_directories(dir_.Path("camera"));
    fs::copy_file(cameraSource, dir_.Path("camera/camera.json"));
    // The driver updates this example file in place; Calibrate reads it both before and after the
    // run.
    fs::copy_file(std::string(TESSEN_SOURCE_DIR) + "/examples/hmd/example_hmd.json", dir_.Path("hmd.json"));

    params_.eyeball_camera = "camera";
    params_.distortion_model = DISTORT_DPOLY3;
    params_.dot_brightness_threshold = 20;
    params_.use_loss_function = row.loss;
    params_.calibrate_eye_to_head = true;
    // Only this eye's eyeballcamera_from_head entry is set; the other eye's entry keeps its
    // default.
    const int e = std::string(row.eye) == "left" ? 0 : 1;
    for (int k = 0; k < 3; ++k) params_.eyeballcamera_from_head[e][k] = row.eyeballCameraFromHead[k];
    for (int c = 0; c < 3; ++c) {
      params_.subpixel_offsets[c][0] = offsets[c][0];
      params_.subpixel_offsets[c][1] = offsets[c][1];
    }
    params_.enable_outlier_rejection = true;
    params_.max_outliers_to_reject = 5;
    params_.outlier_error_threshold = 2.0;
  }

  // The figures of the saved file against the truth.
  Figures Compare(const EyeCalibration& cal) const {
    Figures f;
    const AccuracyCase& row = GetParam();
    // The calibrated eye rotation: eye_to_head = (R(eye) R(eyeballcamera_from_head))^-1.
    const Matrix33 Rhc = AngleAxisMatrix(row.eyeballCameraFromHead);
    // Since eye_to_head^-1 = R(eye) Rhc, the calibrated eye rotation is eye_to_head^-1 Rhc^-1.
    // This is the rotation the display comparison takes.
    const Matrix33 Reye = Multiply(Inverse(Widen(cal.eye_to_head)), Inverse(Rhc));
    const Matrix33 trueEyeToHead = Inverse(Multiply(AngleAxisMatrix(setup_.eye.eye), Rhc));
    {
      // d is the identity when the fit is exact. The length of its angle-axis vector is the angle
      // between the fitted and true rotations, converted to degrees.
      const Matrix33 d = Multiply(Widen(cal.eye_to_head), Inverse(trueEyeToHead));
      double aa[3];
      ceres::RotationMatrixToAngleAxis(ceres::RowMajorAdapter3x3(d.m), aa);
      f.eyeToHeadDegrees = std::sqrt(aa[0] * aa[0] + aa[1] * aa[1] + aa[2] * aa[2]) * 180.0 / M_PI;
    }
    const display_truth::DisplayErrors errors = display_truth::CompareDisplayPositions(setup_, truth_[1], cal, Reye);
    for (int c = 0; c < 3; ++c) {
      EXPECT_GT(errors.compared[c], 300) << c;
      f.rms[c] = errors.rms[c];
      f.max[c] = errors.max[c];
    }

    // The inverse model undoes the forward model inside the dots' radius.
    const DistortionModel& fwd = cal.distortion;
    const DistortionModel& inv = cal.inverse_distortion;
    const double radius = std::sqrt(fwd.r2max);
    // Samples a 41 x 41 grid with step radius/20 over the square around the centre and keeps only
    // points inside the r2max disc.
    for (double y = -radius; y <= radius; y += radius / 20) {
      for (double x = -radius; x <= radius; x += radius / 20) {
        if (x * x + y * y > fwd.r2max) continue;
        double px = x + fwd.center_x, py = y + fwd.center_y;
        const double fc[2] = {fwd.center_x, fwd.center_y}, ic[2] = {inv.center_x, inv.center_y};
        PolyDistorter<double>(fwd.type, fwd.nSplineCtrlPts, fwd.r2max, fwd.clampR2, px, py, fwd.coeffs, fc);
        PolyDistorter<double>(inv.type, inv.nSplineCtrlPts, inv.r2max, inv.clampR2, px, py, inv.coeffs, ic);
        // Normalised display units are pixels divided by W/2, so the factor kW/2 = 800 turns the
        // round-trip distance into display pixels.
        const double e = std::hypot(px - (x + fwd.center_x), py - (y + fwd.center_y)) * kW / 2;
        f.inverseMax = std::max(f.inverseMax, e);
      }
    }
    return f;
  }

  void Calibrate(HmdConfiguration& before, HmdConfiguration& after, std::string& printed);

  ScopedTempDir dir_{"tessen_accuracy_"};
  CaptureSetup setup_;
  std::array<ChannelTruth, 3> truth_;
  std::vector<int> displaced_;
  std::string capture_;
  CalibrationParams params_;
};

// Runs the driver; `after` is the saved file, `printed` what the run printed.
void SlowCalibrationAccuracy::Calibrate(HmdConfiguration& before, HmdConfiguration& after, std::string& printed) {
  const std::string hmd = dir_.Path("hmd.json");
  std::string error;
  // The state before the run is kept so the test can check that the other eye is left unchanged.
  ASSERT_TRUE(LoadHmdConfiguration(before, hmd, &error));
  testing::internal::CaptureStdout();
  // The driver prints per-solve lines (outlier warnings, the solve's counts); these are captured
  // for the assertions, and the solve-points dumps go under "work".
  const bool ok =
      SolveEyeCalibration(params_, capture_, dir_.Path("camera"), dir_.Path("work"), hmd, GetParam().eye, &error);
  printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok) << printed << error;
  ASSERT_TRUE(LoadHmdConfiguration(after, hmd, &error));
}

TEST_P(SlowCalibrationAccuracy, SavedFileMatchesTheSimulatedEye) {
  const AccuracyCase& row = GetParam();
  HmdConfiguration before, after;
  std::string printed;
  ASSERT_NO_FATAL_FAILURE(Calibrate(before, after, printed));
  const int e = std::string(row.eye) == "left" ? 0 : 1;
  const Figures f = Compare(after.eyes[e]);
  std::printf("[ figures  ] %s eye%s: display px RMS / max  red %.4f / %.4f  green %.4f / %.4f  blue %.4f / %.4f;"
              "  eye_to_head %.5f deg;  inverse max %.4f px\n",
              row.eye, row.loss ? " (Cauchy loss)" : "", f.rms[0], f.max[0], f.rms[1], f.max[1], f.rms[2], f.max[2],
              f.eyeToHeadDegrees, f.inverseMax);
  EXPECT_LE(f.rms[1], 0.1);
  EXPECT_LE(f.max[1], 0.3);
  EXPECT_LE(f.rms[0], 0.15);
  EXPECT_LE(f.rms[2], 0.15);
  EXPECT_LE(f.eyeToHeadDegrees, 0.05);

  // Outlier rejection removed exactly the two displaced dots: every rejection was of two, and
  // the green dump lacks exactly their pattern positions.
  EXPECT_NE(printed.find("WARNING: rejected 2 outliers\n"), std::string::npos) << printed;
  // Each "rejected" warning must name exactly 2; a warning with another count would show that
  // rejection removed some other set of dots.
  for (size_t at = printed.find("WARNING: rejected "); at != std::string::npos;
       at = printed.find("WARNING: rejected ", at + 1)) {
    const std::string expected = "WARNING: rejected 2 outliers\n";
    EXPECT_EQ(printed.compare(at, expected.size(), expected), 0) << printed.substr(at, 40);
  }
  EXPECT_EQ(printed.find("too many outliers"), std::string::npos);
  std::set<std::pair<std::string, std::string>> dumped;
  std::ifstream dump(dir_.Path("work") + "/solvepts/" + row.eye + "/solve_pts_green.txt");
  for (std::string line; std::getline(dump, line);) {
    char xp[32], yp[32];
    ASSERT_EQ(std::sscanf(line.c_str(), "%31s %31s", xp, yp), 2);
    dumped.insert({xp, yp});
  }
  int green = 0;
  const size_t at = printed.find("Calibration solve with ( ");
  ASSERT_NE(at, std::string::npos);
  // Skips the first count and reads the second (green) count from the solve heading. The dump
  // should then hold every green point except the two rejected ones.
  ASSERT_EQ(std::sscanf(printed.c_str() + at, "Calibration solve with ( %*d, %d,", &green), 1);
  EXPECT_EQ(static_cast<int>(dumped.size()), green - 2);
  for (int id : displaced_) {
    double xp, yp;
    NormalisePatternPoint(setup_.pattern.dots[id].x, setup_.pattern.dots[id].y, kW, kH, xp, yp);
    char x[32], y[32];
    // Formats each displaced dot's normalised position with %f, so that it can match the dump's
    // text tokens string for string; a match would mean the dot was not rejected.
    std::snprintf(x, sizeof x, "%f", xp);
    std::snprintf(y, sizeof y, "%f", yp);
    EXPECT_EQ(dumped.count({x, y}), 0u) << "dot " << id;
  }

  // The other eye is as it was.
  EXPECT_EQ(WriteEyeCalibration(after.eyes[1 - e]), WriteEyeCalibration(before.eyes[1 - e]));
}

// The inverse model applied after the forward model returns each point within 1 display pixel
// inside the dots' radius. This lens is hard for the 16-point inverse: its profile flattens
// towards the radius, so the inverse is steep there (about 0.9 px at worst, near the radius).
TEST_P(SlowCalibrationAccuracy, InverseUndoesTheForwardModel) {
  HmdConfiguration before, after;
  std::string printed;
  ASSERT_NO_FATAL_FAILURE(Calibrate(before, after, printed));
  EXPECT_LE(Compare(after.eyes[std::string(GetParam().eye) == "left" ? 0 : 1]).inverseMax, 1.0);
}

INSTANTIATE_TEST_SUITE_P(CalibrationAccuracy, SlowCalibrationAccuracy,
                         testing::Values(AccuracyCase{"left", false, {0.0, -0.06, 0.01}},
                                         AccuracyCase{"right", true, {0.02, 0.06, -0.01}}),
                         [](const testing::TestParamInfo<AccuracyCase>& info) {
                           // Gives the cases the names left_plain and right_cauchy_loss.
                           return std::string(info.param.eye) + (info.param.loss ? "_cauchy_loss" : "_plain");
                         });

}  // namespace

}  // namespace tessen
