#include "calibration/inverse_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <ceres/ceres.h>

#include "calibration/inverse_distortion_residual.h"
#include "distortion/poly_distorter.h"
#include "hmd/eye_calibration.h"

namespace {

std::string FitCapturingOutput(const DistortionModel& forward, DistortionModel& inverse, bool& ok) {
  testing::internal::CaptureStdout();
  ok = FitInverseDistortion(forward, inverse);
  return testing::internal::GetCapturedStdout();
}

// A lens like a headset's: the factor falls from 1 at the centre to about 0.68 at r^2 = 2 (the
// corner of a square display), with the centre a little off the middle.
DistortionModel HeadsetLikeForward() {
  DistortionModel forward;
  forward.type = DISTORT_DPOLY3;
  forward.coeffs[0] = -0.18;
  forward.coeffs[1] = 0.02;
  forward.coeffs[2] = -0.005;
  forward.center_x = 0.03;
  forward.center_y = -0.02;
  forward.r2max = 2.0;
  forward.clampR2 = true;
  return forward;
}

// An identity forward model: F(r) = r, so the search starts on its answer and the inverse is
// the flat profile it starts from.
TEST(FitInverseDistortion, IdentityForwardGivesFlatInverseOverTheGuardBand) {
  DistortionModel forward;  // DISTORT_NONE, r2max 16
  forward.center_x = 0.25;
  forward.center_y = -0.5;
  DistortionModel inverse;
  bool ok = false;
  const std::string out = FitCapturingOutput(forward, inverse, ok);
  ASSERT_TRUE(ok) << out;
  // r0 = sqrt(16) = 4; e = 1.5 r0 = 6 = R at once.
  EXPECT_NE(out.find("Original radius=4.000000, expanded radius=6.000000, inverse check 6.000000 / 6.000000\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\nSolved, final cost (RMSE) = "), std::string::npos) << out;
  EXPECT_EQ(inverse.type, DISTORT_BSPLINE);
  EXPECT_EQ(inverse.nSplineCtrlPts, 16);
  EXPECT_EQ(inverse.r2max, 36.0);
  EXPECT_EQ(inverse.center_x, 0.25);
  EXPECT_EQ(inverse.center_y, -0.5);
  EXPECT_TRUE(inverse.clampR2);
  for (double c : inverse.coeffs) EXPECT_NEAR(c, 1.0, 1e-12);
}

TEST(FitInverseDistortion, GuardBandStartsAtTheSquareRootOfR2max) {
  // POLY2 with c0 = 0.01, r2max 16: F(4) = 4 (1 + 0.16) = 4.64, e = 6.96; clamped beyond r0 the
  // factor stays 1.16, so R = 6.96 / 1.16 = 6.
  DistortionModel forward;
  forward.type = DISTORT_POLY2;
  forward.coeffs[0] = 0.01;
  DistortionModel inverse;
  bool ok = false;
  const std::string out = FitCapturingOutput(forward, inverse, ok);
  ASSERT_TRUE(ok) << out;
  EXPECT_NE(out.find("Original radius=4.000000, expanded radius=6.000000, inverse check 6.960000 / 6.960000\n"),
            std::string::npos)
      << out;
  EXPECT_DOUBLE_EQ(inverse.r2max, 6.96 * 6.96);
}

// The inverse applied after the forward model returns every point of the forward model's
// domain, in every direction (the fit saw only the +y ray). The clamp at r0 puts a kink into
// the radial profile (the slope drops from 2.6 to 1.5 there) that the spline rings around, so
// the error grows near r0. Measured, in units of half the display width: 2.4e-4 within 0.8 r0
// (0.26 px on a 2160-pixel-wide eye), 5.7e-4 within 0.9 r0, 6.3e-3 out to r0 (6.8 px).
TEST(FitInverseDistortion, InverseUndoesAHeadsetLikeLens) {
  const DistortionModel forward = HeadsetLikeForward();
  DistortionModel inverse;
  bool ok = false;
  const std::string out = FitCapturingOutput(forward, inverse, ok);
  ASSERT_TRUE(ok) << out;
  const double r0 = std::sqrt(forward.r2max);
  EXPECT_NE(out.find("Original radius=1.414214, "), std::string::npos) << out;
  EXPECT_NEAR(inverse.r2max, std::pow(1.5 * r0 / 0.68, 2), 1e-9);

  double worstInner = 0.0, worst = 0.0;
  for (int i = 0; i <= 100; ++i) {
    const double r = r0 * i / 100.0;
    for (double angle = 0.0; angle < 2 * M_PI; angle += M_PI / 7) {
      const double px = forward.center_x + r * std::cos(angle), py = forward.center_y + r * std::sin(angle);
      double x = px, y = py;
      ApplyDistortion(forward, x, y);
      ApplyDistortion(inverse, x, y);
      const double error = std::hypot(x - px, y - py);
      worst = std::max(worst, error);
      if (i <= 80) worstInner = std::max(worstInner, error);
    }
  }
  EXPECT_LT(worstInner, 3e-4);
  EXPECT_LT(worst, 7e-3);
}

TEST(FitInverseDistortion, GuardBandOutOfReachLeavesTheInverseUntouched) {
  // FOV1 unclamped never exceeds pi / (2 c0) = 0.157, short of e = 1.5 atan(10) / 10 = 0.221.
  DistortionModel forward;
  forward.type = DISTORT_FOV1;
  forward.coeffs[0] = 10.0;
  forward.r2max = 1.0;
  forward.clampR2 = false;
  DistortionModel inverse;
  inverse.type = DISTORT_POLY3;
  inverse.coeffs[3] = 7.0;
  bool ok = true;
  const std::string out = FitCapturingOutput(forward, inverse, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, "ERROR: Inverse calculation to determine guard band limits failed.\n");
  EXPECT_EQ(inverse.type, DISTORT_POLY3);
  EXPECT_EQ(inverse.coeffs[3], 7.0);
}

TEST(FitInverseDistortion, ModelWithoutARadiusIsRefused) {
  for (double r2max : {0.0, -1.0, std::nan("")}) {
    DistortionModel forward = HeadsetLikeForward();
    forward.r2max = r2max;
    DistortionModel inverse;
    inverse.type = DISTORT_POLY3;
    bool ok = true;
    const std::string out = FitCapturingOutput(forward, inverse, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(out.rfind("ERROR:  Distortion model has no radius to invert over", 0), 0u) << out;
    EXPECT_EQ(inverse.type, DISTORT_POLY3);
  }
}

TEST(ApplyMissingR2maxGuard, OnlyTheDefaultRadiusIsReplaced) {
  struct Case {
    double r2max;
    float cutoff;
    double expected;
    bool warns;
  };
  for (const Case& c : {Case{16.0, 1.75f, 1.75, true}, Case{16.000001, 1.75f, 16.000001, false},
                        Case{2.5, 1.75f, 2.5, false}}) {
    EyeCalibration eye;
    eye.distortion.r2max = c.r2max;
    eye.undistort_r2_cutoff = c.cutoff;
    testing::internal::CaptureStdout();
    ApplyMissingR2maxGuard(eye);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(eye.distortion.r2max, c.expected);
    EXPECT_EQ(out, c.warns ? "WARNING:  No r2max, using undistort_r2_cutoff.\n" : "");
  }
}

// The automatic derivatives of the residual agree with central differences, inside the
// spline's domain, beyond it (the straight continuation) and for a polynomial template.
TEST(InverseDistortionResidualCalculator, JetDerivativesMatchCentralDifferences) {
  struct Case {
    Distortion_Type type;
    double inputX, inputY;
  };
  for (const Case& c : {Case{DISTORT_BSPLINE, 0.3, 0.9}, Case{DISTORT_BSPLINE, 1.9, -1.2},
                        Case{DISTORT_DPOLY3, -0.7, 0.4}}) {
    DistortionModel tmpl;
    tmpl.type = c.type;
    tmpl.nSplineCtrlPts = 16;
    tmpl.r2max = 4.0;
    tmpl.center_x = 0.1;
    tmpl.center_y = -0.05;
    double coeffs[16];
    for (int i = 0; i < 16; ++i) coeffs[i] = c.type == DISTORT_BSPLINE ? 1.0 - 0.03 * i + 0.002 * i * i : 0.0;
    if (c.type == DISTORT_DPOLY3) {
      coeffs[0] = -0.2;
      coeffs[1] = 0.03;
      coeffs[2] = -0.004;
    }
    const auto functor = [&] { return new InverseDistortionResidualCalculator(0.2, 0.5, c.inputX, c.inputY, tmpl); };
    ceres::AutoDiffCostFunction<InverseDistortionResidualCalculator, 2, 16> automatic(functor());
    ceres::NumericDiffCostFunction<InverseDistortionResidualCalculator, ceres::CENTRAL, 2, 16> numeric(functor());

    const double* parameters[1] = {coeffs};
    double rA[2], rN[2], jA[32], jN[32];
    double* jacobiansA[1] = {jA};
    double* jacobiansN[1] = {jN};
    ASSERT_TRUE(automatic.Evaluate(parameters, rA, jacobiansA));
    ASSERT_TRUE(numeric.Evaluate(parameters, rN, jacobiansN));
    EXPECT_EQ(rA[0], rN[0]);
    EXPECT_EQ(rA[1], rN[1]);
    double largest = 0.0;
    for (int i = 0; i < 32; ++i) {
      EXPECT_NEAR(jA[i], jN[i], 1e-7) << "type " << c.type << " entry " << i;
      largest = std::max(largest, std::fabs(jA[i]));
    }
    EXPECT_GT(largest, 0.1);  // the derivatives are not all zero
  }
}

// The residual maps the input through the template's model with the block's coefficients,
// minus the target: a flat spline of value 2 doubles the offset from the centre.
TEST(InverseDistortionResidualCalculator, EvaluatesTheSplineWithoutClamping) {
  DistortionModel tmpl;
  tmpl.type = DISTORT_BSPLINE;
  tmpl.nSplineCtrlPts = 16;
  tmpl.r2max = 1.0;
  tmpl.center_x = 1.0;
  tmpl.clampR2 = true;  // ignored by the residual
  double coeffs[16];
  for (double& c : coeffs) c = 2.0;
  const InverseDistortionResidualCalculator residual(0.0, 0.0, 4.0, 0.0, tmpl);
  double r[2];
  ASSERT_TRUE(residual(coeffs, r));
  EXPECT_DOUBLE_EQ(r[0], 1.0 + 2.0 * 3.0);
  EXPECT_DOUBLE_EQ(r[1], 0.0);
}

}  // namespace
