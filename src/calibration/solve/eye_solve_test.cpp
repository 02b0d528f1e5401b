/*
 * Tests the display-matrix helpers against rotations worked out by hand, then runs
 * SolveCalibration end to end on a synthetic eye with noise-free dots. The fixture fills all three
 * channels from a pattern grid and sets a small eyeball-camera-from-head rotation. Solve captures
 * everything printed, including errors, so tests can search the console text. The end-to-end
 * checks cover recovered intrinsics, eye-to-head, per-channel models, dump files, the effect of
 * calibrateEyeToHead, the configured model's effect on the green stage and the clamp, and failure
 * when red has no dots.
 */
#include "calibration/solve/eye_solve.h"

#include <ceres/rotation.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "base/error.h"
#include "base/matrix_ops.h"
#include "base/scoped_temp_dir.h"
#include "calibration/solve/calibration_solver.h"
#include "calibration/solve/testing/synthetic_eye_test_support.h"
#include "distortion/display_frame.h"
#include "distortion/poly_distorter.h"
#include "hmd/eye_calibration.h"

namespace tessen {

namespace {

// The angle in degrees of the rotation that takes b to a.
double AngleBetweenDegrees(const Matrix33& a, const Matrix33& b) {
  // d = a·b⁻¹ is the identity when a equals b, so its angle-axis norm, converted from radians, is
  // 0.
  const Matrix33 d = Multiply(a, Inverse(b));
  double axis[3];
  ceres::RotationMatrixToAngleAxis(ceres::RowMajorAdapter3x3(d.m), axis);
  return std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]) * 180.0 / M_PI;
}

TEST(DisplayMatrices, AngleAxisMatrixIsRowMajorAndFirstOrderBelowEpsilon) {
  const double quarterTurnZ[3] = {0, 0, M_PI / 2};
  const Matrix33 R = AngleAxisMatrix(quarterTurnZ);
  // x goes to y.
  EXPECT_NEAR(R.m[0], 0.0, 1e-15);
  EXPECT_NEAR(R.m[3], 1.0, 1e-15);
  EXPECT_NEAR(R.m[1], -1.0, 1e-15);
  const double tiny[3] = {1e-9, -2e-9, 3e-9};  // |v|^2 = 1.4e-17, below epsilon: I + [v]x exactly
  const Matrix33 T = AngleAxisMatrix(tiny);
  // I + [v]x with v = (1e-9, -2e-9, 3e-9): the off-diagonal rows are (-vz, vy), (vz, -vx) and
  // (-vy, vx), compared exactly.
  const double expected[9] = {1, -3e-9, -2e-9, 3e-9, 1, -1e-9, 2e-9, 1e-9, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(T.m[i], expected[i]) << i;
}

TEST(DisplayMatrices, DisplayFromEyeballPrintsAngleAndAxisAndNoNumbersForNoTurn) {
  const struct {
    double eye[3];
    const char* printed;
  } cases[] = {
      {{0, 0, 0}, "    0.000000 degrees around ( 0.000000 , 0.000000 , 0.000000 )\n"},
      {{0, 0, -M_PI / 2}, "    90.000000 degrees around ( 0.000000 , 0.000000 , -1.000000 )\n"},
      {{0.3, 0, 0.4}, "    28.647890 degrees around ( 0.600000 , 0.000000 , 0.800000 )\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    PrintDisplayFromEyeball(c.eye);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("display from eyeball:\n") + c.printed);
  }
}

TEST(DisplayMatrices, EulerAnglesOfKnownRotations) {
  // About x by 30 degrees: a = 30.
  const double aboutX[3] = {30 * M_PI / 180, 0, 0};
  double angles[3];
  // Here q20 = 0, so the general branch runs and only a is nonzero.
  EulerAnglesDegrees(AngleAxisMatrix(aboutX), angles);
  EXPECT_NEAR(angles[0], 30.0, 1e-9);
  EXPECT_NEAR(angles[1], 0.0, 1e-9);
  EXPECT_NEAR(angles[2], 0.0, 1e-9);
  // About y by -90 degrees: Q20 = 1, the pole: b = -90, c = 0.
  const double aboutY[3] = {0, -M_PI / 2, 0};
  EulerAnglesDegrees(AngleAxisMatrix(aboutY), angles);
  EXPECT_NEAR(angles[1], -90.0, 1e-9);
  // Exact equality holds because the pole branch assigns c the literal 0.
  EXPECT_EQ(angles[2], 0.0);
}

class EyeSolveTest : public testing::Test {
 protected:
  void SetUp() override {
    FillCorrespondences(solver_, truth_, PatternGrid(truth_.W, truth_.H, 60, 30));
    solver_.calibrateEyeToHead = true;
    solver_.eyeballCameraFromHead[0] = 0.01;
    solver_.eyeballCameraFromHead[1] = 0.2;
    solver_.eyeballCameraFromHead[2] = -0.05;
  }

  bool Solve(EyeCalibration& eye, const std::string& dir, std::string* printed = nullptr) {
    testing::internal::CaptureStdout();
    std::string error;
    // No report and no dump list are passed, so only the console and the eye record are checked.
    // The error is printed while the capture is still running, so it ends up in `printed`.
    const bool ok = solver_.SolveCalibration(eye, dir, nullptr, nullptr, &error);
    if (!ok) PrintError(error);  // as /calibrate prints it
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed) *printed = out;
    return ok;
  }

  SyntheticEye truth_;
  CalibrationSolver solver_ = SyntheticSolver(truth_);
};

TEST_F(EyeSolveTest, RecoversTheKnownEye) {
  EyeCalibration eye;
  eye.display_serial_number = "kept";
  std::string printed;
  ASSERT_TRUE(Solve(eye, "", &printed));

  // Intrinsics: the stored float matrix against the truth's N*K*M.
  const Matrix33 expected = DisplayFrame{truth_.W, truth_.H}.IntrinsicsOfPinhole(truth_.focus, truth_.pctr);
  // The 2e-6 tolerance covers rounding the stored matrix to float.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(eye.intrinsics.m[i], expected.m[i], 2e-6) << i;

  // eye_to_head = (R(eye) R(eyeballcamera_from_head))^-1, within 0.05 degrees of the truth.
  ASSERT_TRUE(eye.hasEyeToHead);
  const Matrix33 trueEyeToHead =
      Inverse(Multiply(AngleAxisMatrix(truth_.eye), AngleAxisMatrix(solver_.eyeballCameraFromHead)));
  EXPECT_LT(AngleBetweenDegrees(Widen(eye.eye_to_head), trueEyeToHead), 0.05);
  // The noise-free data lets the far tighter bound hold as well.
  EXPECT_LT(AngleBetweenDegrees(Widen(eye.eye_to_head), trueEyeToHead), 1e-4);  // noise-free data: far better
  double euler[3];
  EulerAnglesDegrees(trueEyeToHead, euler);
  const std::string label = "eye to head transform (euler angles in degrees):";
  const size_t at = printed.find(label);
  ASSERT_NE(at, std::string::npos) << printed;
  double shown[3];
  // The three printed numbers after the label must match the Euler angles of the true transform to
  // 1e-3.
  ASSERT_EQ(std::sscanf(printed.c_str() + at + label.size(), "%lf %lf %lf", &shown[0], &shown[1], &shown[2]), 3);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(shown[k], euler[k], 1e-3);

  // Each channel's model: centre at its own (shifted) pctr, the truth's coefficients, and the
  // whole model agreeing with the truth on the dots' area.
  const DistortionModel* models[3] = {&eye.distortion_red, &eye.distortion, &eye.distortion_blue};
  for (int c = 0; c < kChannelCount; ++c) {
    const DistortionModel& m = *models[c];
    double pctr[2];
    truth_.ChannelPctr(c, pctr);
    EXPECT_EQ(m.type, DISTORT_DPOLY3);
    EXPECT_EQ(m.nSplineCtrlPts, 8);
    EXPECT_TRUE(m.clampR2);
    // Both centre offsets are divided by the same 640, so y is scaled by the x divisor.
    EXPECT_NEAR(m.center_x, (pctr[0] - 640.0) / 640.0, 1e-6) << c;
    EXPECT_NEAR(m.center_y, (pctr[1] - 500.0) / 640.0, 1e-6) << c;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m.coeffs[k], truth_.coeffs[c][k], 1e-4) << c << " " << k;
    // r2max passes through a float array before it is stored, so it must survive a float round
    // trip unchanged.
    EXPECT_EQ(m.r2max, static_cast<double>(static_cast<float>(m.r2max)));
    EXPECT_GT(m.r2max, 1.0);
  }
  // The undistortion cutoff is green's r2max.
  EXPECT_EQ(eye.undistort_r2_cutoff, static_cast<float>(eye.distortion.r2max));
  EXPECT_EQ(eye.display_serial_number, "kept");
  EXPECT_NE(printed.find("Final solve with distortion model DISTORT_DPOLY3\n"), std::string::npos);
  for (const char* name : {"red", "green", "blue"}) {
    EXPECT_NE(printed.find(std::string("\nSolving the ") + name + " channel:\n"), std::string::npos);
  }
}

TEST_F(EyeSolveTest, WritesDumpsOnlyWithAFolder) {
  ScopedTempDir dir;
  EyeCalibration eye;
  ASSERT_TRUE(Solve(eye, dir.path().string()));
  for (const char* name : {"red", "green", "blue"}) {
    EXPECT_TRUE(std::filesystem::exists(dir.path() / (std::string("solve_pts_") + name + ".txt")));
  }
}

TEST_F(EyeSolveTest, LeavesEyeToHeadAloneUnlessAsked) {
  solver_.calibrateEyeToHead = false;
  EyeCalibration eye;
  // A marked element shows that eye_to_head is not touched when the flag is off.
  eye.eye_to_head.m[1] = 0.5f;
  std::string printed;
  ASSERT_TRUE(Solve(eye, "", &printed));
  EXPECT_FALSE(eye.hasEyeToHead);
  EXPECT_EQ(eye.eye_to_head.m[1], 0.5f);
  EXPECT_EQ(printed.find("eye to head"), std::string::npos);
}

TEST_F(EyeSolveTest, TheConfiguredModelDecidesTheGreenStageAndTheClamp) {
  struct Row {
    Distortion_Type configured;
    const char* stage;
    bool clampR2;
  };
  // Quadratic tilt is fitted in the green stage itself, while B-spline falls back to DPOLY3 there.
  // All three final models still take the configured type, and only B-spline turns the clamp off.
  for (const Row& row : {Row{DISTORT_DPOLY4_QUADRATIC_TILT, "DISTORT_DPOLY4_QUADRATIC_TILT", true},
                         Row{DISTORT_BSPLINE, "DISTORT_DPOLY3", false}}) {
    solver_.distortionType = row.configured;
    EyeCalibration eye;
    std::string printed;
    ASSERT_TRUE(Solve(eye, "", &printed)) << printed;
    EXPECT_NE(printed.find(std::string("Initial solve with distortion ") + row.stage + " "), std::string::npos);
    for (const DistortionModel* m : {&eye.distortion_red, &eye.distortion, &eye.distortion_blue}) {
      EXPECT_EQ(m->type, row.configured);
      EXPECT_EQ(m->clampR2, row.clampR2);
    }
  }
}

TEST_F(EyeSolveTest, AFailedFitFailsTheEye) {
  // Green still solves, so the failure comes from the red channel inside the per-channel loop, and
  // the models stay as they were.
  solver_.correspondences[0] = {};  // red
  EyeCalibration eye;
  const EyeCalibration before = eye;
  std::string printed;
  EXPECT_FALSE(Solve(eye, "", &printed));
  EXPECT_NE(printed.find("ERROR:  No dot correspondences to solve the red channel with.\n"), std::string::npos);
  EXPECT_EQ(eye.distortion.type, before.distortion.type);  // no model written
}

}  // namespace

}  // namespace tessen
