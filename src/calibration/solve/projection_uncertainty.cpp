/*
 * Estimates how far a channel's fitted display directions could be off, in display pixels.
 * ComputeFitCovariance rebuilds the fit's residuals as a Ceres problem on copies of its parameters
 * and scales a pseudo-inverse covariance by the noise variance into a 23 x 23 matrix in θ order.
 * DirectionPosition uses jets to differentiate each display pixel's direction against θ, and
 * PositionSigma combines that Jacobian with a covariance. MapProjectionUncertainty samples this
 * over a grid. ComputeCameraCovariance carries the camera file's intrinsics covariance into θ.
 * RecordProjectionUncertainty sums the two covariances, or uses the fit's alone when the camera
 * part cannot be had.
 */
#include "calibration/solve/projection_uncertainty.h"

#include <ceres/covariance.h>
#include <ceres/crs_matrix.h>
#include <ceres/jet.h>
#include <ceres/problem.h>
#include <ceres/rotation.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "base/error.h"
#include "calibration/solve/channel_residual.h"
#include "calibration/report/covered_area.h"
#include "calibration/solve/channel_cost_functions.h"
#include "calibration/solve/channel_solve.h"
#include "distortion/display_frame.h"
#include "distortion/poly_distorter.h"

namespace tessen {

namespace {

constexpr int kP = kChannelParameters;
// Offsets of each parameter block inside θ: focus 0–1, pctr 2–3, eye 4–6, coeffs 7–22.
constexpr int kFocus = 0, kPctr = 2, kEye = 4, kCoeffs = 7;
using ParameterJet = ceres::Jet<double, kP>;

// Takes the vector by value, since nth_element reorders it. An empty input gives 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const size_t n = values.size();
  std::nth_element(values.begin(), values.begin() + n / 2, values.end());
  const double upper = values[n / 2];
  if (n % 2) return upper;
  // For even n, nth_element leaves the lower middle as the largest of the first n/2. For {4, 1, 3,
  // 2}, upper is 3 and that maximum is 2, so the result is 2.5.
  return 0.5 * (upper + *std::max_element(values.begin(), values.begin() + n / 2));
}

}  // namespace

bool ComputeFitCovariance(const ChannelSolve& fit, FreeParameters free, FitCovariance& out, std::string* error) {
  out = FitCovariance();
  // Copies: the problem must not move the fit.
  double focus[2] = {fit.focus[0], fit.focus[1]}, pctr[2] = {fit.pctr[0], fit.pctr[1]};
  double eye[3] = {fit.eye[0], fit.eye[1], fit.eye[2]}, coeffs[16];
  std::copy(fit.coeffs, fit.coeffs + 16, coeffs);
  const bool geometry = free == FreeParameters::kGeometryAndCoefficients;
  ceres::Problem problem;
  for (size_t i = 0; i < fit.patternPoints.size(); ++i) {
    if (geometry) {
      // All four blocks are free, so their Jacobian columns enter the covariance.
      problem.AddResidualBlock(Resid_FocusPctrEyeCoeffsDctr::Create(fit.ResidualPoint(i)), nullptr, focus, pctr, eye,
                               coeffs);
    } else {
      // Focus, pctr and eye go into the cost function when it is created, not as parameter blocks,
      // so Ceres holds them fixed and only coeffs has columns.
      problem.AddResidualBlock(Resid_Coeffs::Create(fit.ResidualPoint(i), focus, pctr, eye), nullptr, coeffs);
    }
  }
  // No pattern points means no residual blocks.
  if (problem.NumResidualBlocks() == 0) return Fail(error, "no dots");

  double cost = 0.0;
  ceres::CRSMatrix jacobian;
  // Ceres reports cost as half the sum of squares, which is why 2 * cost is used for SSR below.
  problem.Evaluate(ceres::Problem::EvaluateOptions(), &cost, nullptr, nullptr, &jacobian);
  // Only columns with a nonzero entry count as parameters. For a POLY3 model with the coefficients
  // free, that gives 3 of the 16 coefficients.
  std::vector<bool> moves(jacobian.num_cols, false);
  for (size_t k = 0; k < jacobian.values.size(); ++k) {
    if (jacobian.values[k] != 0.0) moves[jacobian.cols[k]] = true;
  }
  out.parameters = static_cast<int>(std::count(moves.begin(), moves.end(), true));
  out.residuals = problem.NumResiduals();
  // n must exceed p for s^2 to have a positive denominator. A single dot gives 2 residuals against
  // 3 POLY3 parameters and is refused.
  if (out.residuals <= out.parameters) {
    return Fail(error, "%d residual values for %d parameters", out.residuals, out.parameters);
  }
  // Worked example: 40 dots each off by 0.3 give SSR 3.6 and cost 1.8. With n = 80 and p = 3, s^2
  // = 3.6 / 77 ≈ 0.047.
  out.noiseVariance = 2.0 * cost / (out.residuals - out.parameters);

  ceres::Covariance::Options options;
  // The pseudo-inverse: coefficients the model does not use, and combinations the dots do not
  // determine, get no variance instead of failing the computation.
  options.algorithm_type = ceres::DENSE_SVD;
  // A rank of -1 lets Ceres drop the small singular values instead of requiring full rank.
  options.null_space_rank = -1;
  options.apply_loss_function = false;
  options.num_threads = 1;
  ceres::Covariance covariance(options);
  // The blocks to cover and where each one starts in θ. With the coefficients alone, one 16-wide
  // block goes at offset 7.
  std::vector<const double*> blocks = {coeffs};
  std::vector<int> offsets = {kCoeffs};
  if (geometry) {
    blocks = {focus, pctr, eye, coeffs};
    offsets = {kFocus, kPctr, kEye, kCoeffs};
  }
  std::vector<std::pair<const double*, const double*>> pairs;
  for (size_t a = 0; a < blocks.size(); ++a) {
    // Only the upper triangle with the diagonal is requested. Ceres returns a (b, a) block with b
    // > a as the transpose of the computed (a, b).
    for (size_t b = a; b < blocks.size(); ++b) pairs.emplace_back(blocks[a], blocks[b]);
  }
  if (!covariance.Compute(pairs, &problem)) return Fail(error, "Ceres could not compute the covariance");
  const int sizes[4] = {2, 2, 3, 16};
  for (size_t a = 0; a < blocks.size(); ++a) {
    for (size_t b = 0; b < blocks.size(); ++b) {
      // In the coefficients-only case the single block is coeffs, so both sizes are 16.
      const int sa = geometry ? sizes[a] : 16, sb = geometry ? sizes[b] : 16;
      std::vector<double> block(static_cast<size_t>(sa) * sb);
      if (!covariance.GetCovarianceBlock(blocks[a], blocks[b], block.data())) {
        return Fail(error, "Ceres could not compute the covariance");
      }
      for (int i = 0; i < sa; ++i) {
        for (int j = 0; j < sb; ++j) {
          // Scatters into row-major θ order. For example, element (1, 2) of the (eye, coeffs)
          // block lands at row 5, column 9. Rows not covered stay 0 from the reset of out.
          out.covariance[(offsets[a] + i) * kP + offsets[b] + j] = out.noiseVariance * block[i * sb + j];
        }
      }
    }
  }
  return true;
}

// The trace of J Σ J^T is the sum over both rows of j^T Σ j. Zero Jacobian entries are skipped.
// Clamping at 0 keeps rounding from giving a negative under the root.
double PositionSigma(const double jacobian[2 * kP], const double covariance[kP * kP]) {
  double trace = 0.0;
  for (int row = 0; row < 2; ++row) {
    const double* j = jacobian + row * kP;
    for (int a = 0; a < kP; ++a) {
      if (j[a] == 0.0) continue;
      double sum = 0.0;
      for (int b = 0; b < kP; ++b) sum += covariance[a * kP + b] * j[b];
      trace += j[a] * sum;
    }
  }
  return std::sqrt(std::max(0.0, 0.5 * trace));
}

DistortionModel ModelAsSaved(const ChannelSolve& fit) {
  DistortionModel model;
  fit.ExportModel(model);
  model.r2max = static_cast<float>(fit.maxR2);
  model.clampR2 = model.type != DISTORT_BSPLINE;
  return model;
}

// Converts to normalised coordinates, distorts (nx, ny) in place about the model's centre, and
// converts back to pixels.
cv::Point2d ModelDisplayPosition(const DistortionModel& model, int W, int H, double x, double y) {
  const DisplayFrame frame{W, H};
  double nx, ny;
  frame.ToNormalized(x, y, nx, ny);
  const double centre[2] = {model.center_x, model.center_y};
  PolyDistorter<double>(model.type, model.nSplineCtrlPts, model.r2max, model.clampR2, nx, ny, model.coeffs, centre);
  cv::Point2d A;
  frame.ToPixels(nx, ny, A.x, A.y);
  return A;
}

cv::Point2d DirectionPosition(const ChannelSolve& fit, double x, double y, double jacobian[2 * kP]) {
  const DistortionModel model = ModelAsSaved(fit);
  ParameterJet theta[kP];
  const double* nominal[4] = {fit.focus, fit.pctr, fit.eye, fit.coeffs};
  const int offsets[4] = {kFocus, kPctr, kEye, kCoeffs}, sizes[4] = {2, 2, 3, 16};
  for (int b = 0; b < 4; ++b) {
    // Each parameter is a jet seeded with derivative slot equal to its θ index, so every derived
    // jet's v holds its row of d/dθ.
    for (int i = 0; i < sizes[b]; ++i) theta[offsets[b] + i] = ParameterJet(nominal[b][i], offsets[b] + i);
  }
  const ParameterJet* focus = theta + kFocus;
  const ParameterJet* pctr = theta + kPctr;
  const ParameterJet* eye = theta + kEye;

  // A(p) with the model's centre at pctr, as the fit ties them.
  const DisplayFrame frame{fit.W, fit.H};
  ParameterJet centre[2], px, py, A[2];
  // The model centre is derived from the pctr jets, so moving pctr moves the distortion centre
  // too.
  frame.ToNormalized(pctr[0], pctr[1], centre[0], centre[1]);
  double nx, ny;
  frame.ToNormalized(x, y, nx, ny);
  // The display pixel itself carries no derivative.
  px = ParameterJet(nx);
  py = ParameterJet(ny);
  PolyDistorter<ParameterJet>(model.type, model.nSplineCtrlPts, model.r2max, model.clampR2, px, py, theta + kCoeffs,
                              centre);
  frame.ToPixels(px, py, A[0], A[1]);

  // Into the camera's frame with θ, back out through the fixed pinhole θ0.
  const ParameterJet display[3] = {(A[0] - pctr[0]) / focus[0], -(A[1] - pctr[1]) / focus[1], ParameterJet(-1.0)};
  const ParameterJet back[3] = {-eye[0], -eye[1], -eye[2]};
  ParameterJet camera[3], ray[3];
  ceres::AngleAxisRotatePoint(back, display, camera);
  // Constants, so only the first rotation responds to eye. At θ0 the two rotations cancel and P
  // equals A.
  const ParameterJet eye0[3] = {ParameterJet(fit.eye[0]), ParameterJet(fit.eye[1]), ParameterJet(fit.eye[2])};
  ceres::AngleAxisRotatePoint(eye0, camera, ray);
  const ParameterJet P[2] = {fit.pctr[0] + fit.focus[0] * ray[0] / -ray[2],
                             fit.pctr[1] - fit.focus[1] * ray[1] / -ray[2]};
  // The Jacobian is stored row-major: row 0 is dP.x/dθ and row 1 is dP.y/dθ.
  for (int k = 0; k < kP; ++k) {
    jacobian[k] = P[0].v[k];
    jacobian[kP + k] = P[1].v[k];
  }
  return {P[0].a, P[1].a};
}

double ProjectionSigma(const ChannelSolve& fit, const FitCovariance& cov, double x, double y) {
  double jacobian[2 * kP];
  DirectionPosition(fit, x, y, jacobian);
  return PositionSigma(jacobian, cov.covariance);
}

// Takes the ceiling of the longer side divided by 100, with a minimum of 1. For 1000 x 800 this
// gives 10, and for 50 x 30 it gives 1.
int UncertaintyGridStep(int W, int H) { return std::max(1, (std::max(W, H) + 99) / 100); }

void MapProjectionUncertainty(const ChannelSolve& fit, const FitCovariance& cov,
                              const std::vector<cv::Point2f>& coveredArea, UncertaintyMap& map) {
  map = UncertaintyMap();
  const int W = fit.W, H = fit.H;
  // A display with no size leaves the map default, with computed false.
  if (W <= 0 || H <= 0) return;
  map.step = UncertaintyGridStep(W, H);
  // Includes pixel 0 and the last multiple of step at or below W - 1. For W 1000 and step 10 that
  // is 100 columns, 0 to 990.
  map.columns = (W - 1) / map.step + 1;
  map.rows = (H - 1) / map.step + 1;
  map.sigma.resize(static_cast<size_t>(map.columns) * map.rows);
  std::vector<double> covered;
  for (int j = 0; j < map.rows; ++j) {
    for (int i = 0; i < map.columns; ++i) {
      const double x = i * map.step, y = j * map.step;
      const double sigma = ProjectionSigma(fit, cov, x, y);
      map.sigma[static_cast<size_t>(j) * map.columns + i] = static_cast<float>(sigma);
      // Only grid points inside the covered area feed the median and maximum.
      if (InsideCoveredArea(coveredArea, x, y)) covered.push_back(sigma);
    }
  }
  map.coveredPoints = static_cast<int>(covered.size());
  map.coveredMedian = Median(covered);
  map.coveredMax = covered.empty() ? 0.0 : *std::max_element(covered.begin(), covered.end());
  // The centre and corners are evaluated at their exact pixels, not at grid points.
  map.centre = ProjectionSigma(fit, cov, 0.5 * W, 0.5 * H);
  const double corners[4][2] = {{0, 0}, {W - 1.0, 0}, {0, H - 1.0}, {W - 1.0, H - 1.0}};
  for (int k = 0; k < 4; ++k) map.corners[k] = ProjectionSigma(fit, cov, corners[k][0], corners[k][1]);
  map.noiseSigma = std::sqrt(cov.noiseVariance);
  map.residuals = cov.residuals;
  map.parameters = cov.parameters;
  map.computed = true;
}

namespace {

// The normalised undistorted point that camera `camera` makes of the distorted normalised point
// (xd, yd): the distortion inverted by fixed-point iteration (a camera's distortion is mild).
void Undistort(const DistortionModel& model, double xd, double yd, double& x, double& y) {
  // Starts from the distorted point and adds the remaining mismatch at each step. It stops after
  // 100 steps or once both errors fall below 1e-15.
  x = xd;
  y = yd;
  for (int k = 0; k < 100; ++k) {
    double dx = x, dy = y;
    ApplyDistortion(model, dx, dy);
    const double ex = xd - dx, ey = yd - dy;
    x += ex;
    y += ey;
    if (std::fabs(ex) < 1e-15 && std::fabs(ey) < 1e-15) break;
  }
}

// The fit's plain residuals with camera points derived through `moved` (intrinsics c0 + delta).
std::vector<double> MovedCameraResiduals(const ChannelSolve& fit, const double delta[kCameraCovarianceSize]) {
  const CameraIntrinsics& c0 = fit.camera;
  DistortionModel moved = c0.distort;
  // delta layout: 0–1 are the focal lengths, 2–3 the principal point, and 4–8 the lens
  // coefficients c0..c4.
  for (int k = 0; k < 5; ++k) moved.coeffs[k] += delta[4 + k];
  const double fx = c0.focal_x + delta[0], fy = c0.focal_y + delta[1];
  const double cx = c0.center_x + delta[2], cy = c0.center_y + delta[3];
  std::vector<double> residuals;
  residuals.reserve(2 * fit.patternPoints.size());
  for (size_t i = 0; i < fit.patternPoints.size(); ++i) {
    ChannelResidualPoint point = fit.ResidualPoint(i);
    // The camera pixel the photograph showed the dot at, then the moved camera's point for it.
    double xd = point.xc, yd = point.yc;
    // Rebuilds the camera pixel with the fitted camera c0, then undistorts it with the moved
    // intrinsics, replacing the point's camera coordinates.
    ApplyDistortion(c0.distort, xd, yd);
    const double u = xd * c0.focal_x + c0.center_x, v = yd * c0.focal_y + c0.center_y;
    Undistort(moved, (u - cx) / fx, (v - cy) / fy, point.xc, point.yc);
    double r[2];
    // θ stays at the fit's values, so only the moved camera points change the residuals.
    ChannelResidual(point, fit.focus, fit.pctr, fit.eye, fit.coeffs, r);
    residuals.push_back(r[0]);
    residuals.push_back(r[1]);
  }
  return residuals;
}

}  // namespace

bool ComputeCameraCovariance(const ChannelSolve& fit, const FitCovariance& fitCov, double out[kP * kP],
                             std::string* error) {
  // Zeroed first, so a refusal leaves no camera part.
  std::fill(out, out + kP * kP, 0.0);
  const std::vector<double>& sigmaC = fit.camera.covariance;
  constexpr int kC = kCameraCovarianceSize;
  if (sigmaC.size() != size_t(kC) * kC) return Fail(error, "the camera file holds no intrinsics covariance");
  // The check is written with ! so that NaN is refused as well. s^2 divides the step below.
  if (!(fitCov.noiseVariance > 0.0)) return Fail(error, "the fit has no residual noise to scale by");

  // J_r at θ0, plain residuals, all 23 parameters (as the fit's covariance).
  double focus[2] = {fit.focus[0], fit.focus[1]}, pctr[2] = {fit.pctr[0], fit.pctr[1]};
  double eye[3] = {fit.eye[0], fit.eye[1], fit.eye[2]}, coeffs[16];
  std::copy(fit.coeffs, fit.coeffs + 16, coeffs);
  ceres::Problem problem;
  for (size_t i = 0; i < fit.patternPoints.size(); ++i) {
    problem.AddResidualBlock(Resid_FocusPctrEyeCoeffsDctr::Create(fit.ResidualPoint(i)), nullptr, focus, pctr, eye,
                             coeffs);
  }
  ceres::Problem::EvaluateOptions options;
  // Fixes the column order to θ's so that columns index fitCov.covariance directly.
  options.parameter_blocks = {focus, pctr, eye, coeffs};  // the columns in θ's order
  ceres::CRSMatrix jr;
  double cost = 0.0;
  // Rows follow the residual blocks in pattern-point order, two per point, matching
  // MovedCameraResiduals.
  problem.Evaluate(options, &cost, nullptr, nullptr, &jr);

  cv::Mat eigenvalues, eigenvectors;
  // The const_cast only lets cv::Mat wrap the data. cv::eigen returns eigenvectors as rows.
  cv::eigen(cv::Mat(kC, kC, CV_64F, const_cast<double*>(sigmaC.data())), eigenvalues, eigenvectors);
  for (int k = 0; k < kC; ++k) {
    const double lambda = eigenvalues.at<double>(k);
    // Directions with no positive spread, including NaN, add nothing.
    if (!(lambda > 0.0)) continue;
    double plus[kC], minus[kC];
    for (int j = 0; j < kC; ++j) {
      plus[j] = std::sqrt(lambda) * eigenvectors.at<double>(k, j);
      minus[j] = -plus[j];
    }
    const std::vector<double> rPlus = MovedCameraResiduals(fit, plus), rMinus = MovedCameraResiduals(fit, minus);
    // g = J_r^T dr
    double g[kP] = {};
    for (int row = 0; row < jr.num_rows; ++row) {
      // The central difference over ±sqrt(λ) u_k gives half the residual change.
      const double dr = 0.5 * (rPlus[size_t(row)] - rMinus[size_t(row)]);
      for (int at = jr.rows[row]; at < jr.rows[row + 1]; ++at) g[jr.cols[at]] += jr.values[at] * dr;
    }
    // dθ = -(Sigma / s^2) g
    double dtheta[kP];
    for (int a = 0; a < kP; ++a) {
      double sum = 0.0;
      for (int b = 0; b < kP; ++b) sum += fitCov.covariance[a * kP + b] * g[b];
      // fitCov.covariance is s^2 (J_r^T J_r)^+, so dividing by s^2 recovers the pseudo-inverse.
      dtheta[a] = -sum / fitCov.noiseVariance;
    }
    for (int a = 0; a < kP; ++a) {
      // Accumulates the outer product dθ_k dθ_k^T.
      for (int b = 0; b < kP; ++b) out[a * kP + b] += dtheta[a] * dtheta[b];
    }
  }
  return true;
}

void RecordProjectionUncertainty(CalibrationReport& report, int channel, const ChannelSolve& fit) {
  ChannelReport& c = report.channels[channel];
  // Reset first, so every early return leaves the map not computed.
  c.uncertainty = UncertaintyMap();
  FitCovariance cov;
  std::string error;
  if (!ComputeFitCovariance(fit, FreeParameters::kGeometryAndCoefficients, cov, &error)) {
    std::printf("WARNING:  No projection uncertainty for the %s channel: %s.\n", fit.channelName.c_str(),
                error.c_str());
    return;
  }
  const std::vector<cv::Point2f> hull = CoveredArea(c.used, fit.H);
  FitCovariance cameraPart = cov;
  // Without the camera's covariance σ is the fit's alone, as before.
  if (!ComputeCameraCovariance(fit, cov, cameraPart.covariance, &error)) {
    MapProjectionUncertainty(fit, cov, hull, c.uncertainty);
    return;
  }
  FitCovariance total = cov;
  // Independent covariances add, so the sigmas combine in quadrature.
  for (int k = 0; k < kP * kP; ++k) total.covariance[k] += cameraPart.covariance[k];
  UncertaintyMap fitOnly, cameraOnly;
  // The fit-only and camera-only maps are built just for their covered-area figures.
  MapProjectionUncertainty(fit, cov, hull, fitOnly);
  MapProjectionUncertainty(fit, cameraPart, hull, cameraOnly);
  MapProjectionUncertainty(fit, total, hull, c.uncertainty);
  c.uncertainty.cameraIncluded = true;
  c.uncertainty.fitCoveredMedian = fitOnly.coveredMedian;
  c.uncertainty.fitCoveredMax = fitOnly.coveredMax;
  c.uncertainty.cameraCoveredMedian = cameraOnly.coveredMedian;
  c.uncertainty.cameraCoveredMax = cameraOnly.coveredMax;
}

}  // namespace tessen
