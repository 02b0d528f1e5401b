#include "calibration/solve/inverse_fit.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include <ceres/ceres.h>

#include "base/console.h"
#include "base/error.h"
#include "calibration/solve/inverse_distortion_residual.h"
#include "distortion/poly_distorter.h"
#include "hmd/eye_calibration.h"

namespace tessen {

namespace {

constexpr int kSampleCount = 160;
constexpr int kInverseControlPoints = 16;
constexpr int kMaxGuardBandSteps = 63;
// |e - F(r)| at which the guard-band search is done.
constexpr double kGuardBandTolerance = 2.8935185185185186e-05;
// The search's finite-difference step: 0.001 as a single-precision value.
constexpr double kSecantStep = static_cast<double>(0.001f);

// The forward model's radial profile: the y it gives for the offset (0, r) from its centre.
std::function<double(double)> RadialProfile(const DistortionModel& forward) {
  return [forward](double r) {
    double x = 0.0, y = r;
    const double origin[2] = {0.0, 0.0};
    PolyDistorter<double>(forward.type, forward.nSplineCtrlPts, forward.r2max, forward.clampR2, x, y,
                          forward.coeffs, origin);
    return y;
  };
}

// Secant search with a fixed finite-difference step for R with F(R) = e, from r = e.
bool FindGuardBandRadius(const std::function<double(double)>& F, double e, double& R) {
  double r = e;
  for (int i = 0; i < kMaxGuardBandSteps; ++i) {
    const double f = F(r);
    if (std::fabs(e - f) <= kGuardBandTolerance) {
      R = r;
      return true;
    }
    // Step towards the centre where there is room, outwards near it.
    const double h = r >= 0.5 ? -kSecantStep : kSecantStep;
    const double l = F(r + h);
    const double step = l == f ? h * 0.5 : (e - f) * h / (l - f);
    r += step;
  }
  return false;
}

}  // namespace

bool FitInverseDistortion(const DistortionModel& forward, DistortionModel& inverse, std::string* error) {
  // Without a positive radius there is nothing to invert: the guard band would collapse onto
  // the centre and every sample of the spline's domain r^2 / r2max would be 0 / 0.
  if (!(forward.r2max > 0.0) || !std::isfinite(forward.r2max))
    return Fail(error, "ERROR:  Distortion model has no radius to invert over ( r2max %f ).", forward.r2max);

  const std::function<double(double)> F = RadialProfile(forward);
  const double r0 = std::sqrt(forward.r2max);
  // The spline ends where the forward model's clamp begins. Beyond r0 the clamped forward model
  // keeps its edge factor, and so does the clamped inverse beyond e = F(r0), so the two stay
  // consistent out there without fitting anything. A spline domain reaching past F(r0) would
  // have to follow the slope kink the clamp puts into F at r0, which a cubic spline can't: it
  // rings, by 22 display pixels inside the dots' radius on a strongly barrelled lens.
  const double e = F(r0);
  double R = 0.0;
  if (!FindGuardBandRadius(F, e, R)) return Fail(error, "ERROR: Inverse calculation to determine guard band limits failed.");
  std::printf("Original radius=%lf, expanded radius=%lf, inverse check %lf / %lf\n", r0, R, F(R), e);

  DistortionModel fitted;
  fitted.type = DISTORT_BSPLINE;
  fitted.nSplineCtrlPts = kInverseControlPoints;
  fitted.r2max = e * e;
  fitted.center_x = forward.center_x;
  fitted.center_y = forward.center_y;
  fitted.clampR2 = true;
  for (double& c : fitted.coeffs) c = 1.0;  // a flat profile: the identity

  ceres::Problem problem;
  for (int j = 0; j < kSampleCount; ++j) {
    const double tx = forward.center_x;
    const double ty = forward.center_y + j * R * 0.006289308176100629;  // j R / 159
    double sx = tx, sy = ty;
    ApplyDistortion(forward, sx, sy);
    problem.AddResidualBlock(
        new ceres::AutoDiffCostFunction<InverseDistortionResidualCalculator, 2, kInverseControlPoints>(
            new InverseDistortionResidualCalculator(tx, ty, sx, sy, fitted)),
        nullptr, fitted.coeffs);
  }

  ceres::Solver::Options options;
  options.minimizer_type = ceres::TRUST_REGION;
  options.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
  options.linear_solver_type = ceres::ITERATIVE_SCHUR;
  options.max_num_iterations = 20;
  options.minimizer_progress_to_stdout = VerboseConsole();
  options.num_threads = 1;
  ceres::Solver::Summary summary;
  ceres::Solve(options, &problem, &summary);
  if (VerboseConsole() || summary.termination_type != ceres::CONVERGENCE) std::printf("%s\n", summary.BriefReport().c_str());

  if (summary.termination_type != ceres::CONVERGENCE) {
    inverse = DistortionModel();
    return Fail(error, "ERROR:  Distortion model inverse solve did not converge.");
  }
  std::printf("\nSolved, final cost (RMSE) = %.3g\n", std::sqrt(2.0 * summary.final_cost / summary.num_residuals));
  inverse = fitted;
  return true;
}

void ApplyMissingR2maxGuard(EyeCalibration& eye) {
  if (eye.distortion.r2max == 16.0) {
    std::printf("WARNING:  No r2max, using undistort_r2_cutoff.\n");
    eye.distortion.r2max = static_cast<double>(eye.undistort_r2_cutoff);
  }
}

}  // namespace tessen
