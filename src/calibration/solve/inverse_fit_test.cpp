#include "calibration/solve/inverse_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <ceres/ceres.h>

#include "base/error.h"
#include "calibration/solve/inverse_distortion_residual.h"
#include "distortion/poly_distorter.h"
#include "hmd/eye_calibration.h"

namespace tessen {

namespace {

std::string FitCapturingOutput(const DistortionModel& forward, DistortionModel& inverse, bool& ok) {
  testing::internal::CaptureStdout();
  std::string error;
  ok = FitInverseDistortion(forward, inverse, &error);
  if (!ok) PrintError(error);  // as the operations print it
  return testing::internal::GetCapturedStdout();
}

// A lens like a headset's: the factor rises from 1 at the centre to about 1.47 at r^2 = 2 (the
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
TEST(FitInverseDistortion, IdentityForwardGivesFlatInverse) {
  DistortionModel forward;  // DISTORT_NONE, r2max 16
  forward.center_x = 0.25;
  forward.center_y = -0.5;
  DistortionModel inverse;
  bool ok = false;
  const std::string out = FitCapturingOutput(forward, inverse, ok);
  ASSERT_TRUE(ok) << out;
  // r0 = sqrt(16) = 4 = e = R at once.
  EXPECT_NE(out.find("Original radius=4.000000, expanded radius=4.000000, inverse check 4.000000 / 4.000000\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\nSolved, final cost (RMSE) = "), std::string::npos) << out;
  EXPECT_EQ(inverse.type, DISTORT_BSPLINE);
  EXPECT_EQ(inverse.nSplineCtrlPts, 16);
  EXPECT_EQ(inverse.r2max, 16.0);
  EXPECT_EQ(inverse.center_x, 0.25);
  EXPECT_EQ(inverse.center_y, -0.5);
  EXPECT_TRUE(inverse.clampR2);
  for (double c : inverse.coeffs) EXPECT_NEAR(c, 1.0, 1e-12);
}

TEST(FitInverseDistortion, DomainEndsAtTheForwardImageOfTheSquareRootOfR2max) {
  // POLY2 with c0 = 0.01, r2max 16: e = F(4) = 4 (1 + 0.16) = 4.64, reached at R = 4. The
  // search starts at r = 4.64, where the clamped factor is also 1.16.
  DistortionModel forward;
  forward.type = DISTORT_POLY2;
  forward.coeffs[0] = 0.01;
  DistortionModel inverse;
  bool ok = false;
  const std::string out = FitCapturingOutput(forward, inverse, ok);
  ASSERT_TRUE(ok) << out;
  EXPECT_NE(out.find("Original radius=4.000000, expanded radius=4.000000, inverse check 4.640000 / 4.640000\n"),
            std::string::npos)
      << out;
  EXPECT_NEAR(inverse.r2max, 4.64 * 4.64, 1e-9);
}

// The inverse applied after the forward model returns every point of the forward model's
// domain, in every direction (the fit saw only the +y ray), and beyond it, where both models
// are clamped and keep their edge factors, out to 1.5 times the radius. Errors in units of half
// the display width. The strong lens is the calibration example's green channel: its profile
// flattens to a slope of 0.14 at the radius and then jumps to 0.70 under the clamp, and the
// inverse, with slope 7.3 there, is the hardest part for the 16 control points.
TEST(FitInverseDistortion, InverseUndoesTheForwardModelInsideAndBeyondItsRadius) {
  struct Lens {
    const char* name;
    double c0, c1, c2, r2max;
    double inside, beyond;  // limits
  };
  for (const Lens& lens : {Lens{"headset-like", -0.18, 0.02, -0.005, 2.0, 1e-5, 1e-5},
                           Lens{"strongly barrelled", 0.18, 0.03, 0.005, 1.7425604, 1.5e-3, 2.5e-3}}) {
    SCOPED_TRACE(lens.name);
    DistortionModel forward = HeadsetLikeForward();
    forward.coeffs[0] = lens.c0;
    forward.coeffs[1] = lens.c1;
    forward.coeffs[2] = lens.c2;
    forward.r2max = lens.r2max;
    DistortionModel inverse;
    bool ok = false;
    const std::string out = FitCapturingOutput(forward, inverse, ok);
    ASSERT_TRUE(ok) << out;
    const double r0 = std::sqrt(forward.r2max);
    const double q = forward.r2max;
    const double edge = r0 / (1.0 + lens.c0 * q + lens.c1 * q * q + lens.c2 * q * q * q);  // DPOLY3 at r0
    EXPECT_NEAR(inverse.r2max, edge * edge, 1e-9);

    double worstInside = 0.0, worstBeyond = 0.0;
    for (int i = 0; i <= 300; ++i) {
      const double r = 1.5 * r0 * i / 300.0;
      for (double angle = 0.0; angle < 2 * M_PI; angle += M_PI / 7) {
        const double px = forward.center_x + r * std::cos(angle), py = forward.center_y + r * std::sin(angle);
        double x = px, y = py;
        ApplyDistortion(forward, x, y);
        ApplyDistortion(inverse, x, y);
        const double error = std::hypot(x - px, y - py);
        double& worst = i <= 200 ? worstInside : worstBeyond;
        worst = std::max(worst, error);
      }
    }
    EXPECT_LT(worstInside, lens.inside);
    EXPECT_LT(worstBeyond, lens.beyond);
  }
}

TEST(FitInverseDistortion, FailedEdgeSearchLeavesTheInverseUntouched) {
  // A coefficient that is not a number makes F(r) NaN everywhere: the search never gets within
  // its tolerance.
  DistortionModel forward = HeadsetLikeForward();
  forward.coeffs[1] = std::nan("");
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

}  // namespace tessen
