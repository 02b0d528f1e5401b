#include "calibration/solve/projection_uncertainty.h"

#include <ceres/covariance.h>
#include <ceres/crs_matrix.h>
#include <ceres/jet.h>
#include <ceres/problem.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "base/error.h"
#include "calibration/report/covered_area.h"
#include "calibration/solve/channel_cost_functions.h"
#include "calibration/solve/channel_solve.h"
#include "distortion/display_frame.h"
#include "distortion/poly_distorter.h"

namespace tessen {

namespace {

constexpr int kCoefficients = 16;
using CoefficientJet = ceres::Jet<double, kCoefficients>;

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const size_t n = values.size();
  std::nth_element(values.begin(), values.begin() + n / 2, values.end());
  const double upper = values[n / 2];
  if (n % 2) return upper;
  return 0.5 * (upper + *std::max_element(values.begin(), values.begin() + n / 2));
}

}  // namespace

bool ComputeCoefficientCovariance(const ChannelSolve& fit, CoefficientCovariance& out, std::string* error) {
  out = CoefficientCovariance();
  double coeffs[kCoefficients];
  std::copy(fit.coeffs, fit.coeffs + kCoefficients, coeffs);
  ceres::Problem problem;
  for (size_t i = 0; i < fit.patternPoints.size(); ++i) {
    problem.AddResidualBlock(Resid_Coeffs::Create(fit.ResidualPoint(i), fit.focus, fit.pctr, fit.eye), nullptr,
                             coeffs);
  }
  if (problem.NumResidualBlocks() == 0) return Fail(error, "no dots");

  double cost = 0.0;
  ceres::CRSMatrix jacobian;
  problem.Evaluate(ceres::Problem::EvaluateOptions(), &cost, nullptr, nullptr, &jacobian);
  bool used[kCoefficients] = {};
  for (size_t k = 0; k < jacobian.values.size(); ++k) used[jacobian.cols[k]] |= jacobian.values[k] != 0.0;
  out.parameters = static_cast<int>(std::count(used, used + kCoefficients, true));
  out.residuals = problem.NumResiduals();
  if (out.residuals <= out.parameters) {
    return Fail(error, "%d residual values for %d coefficients", out.residuals, out.parameters);
  }
  out.noiseVariance = 2.0 * cost / (out.residuals - out.parameters);

  ceres::Covariance::Options options;
  // The pseudo-inverse: coefficients the model does not use, and combinations the dots do not
  // determine, get no variance instead of failing the computation.
  options.algorithm_type = ceres::DENSE_SVD;
  options.null_space_rank = -1;
  options.apply_loss_function = false;
  options.num_threads = 1;
  ceres::Covariance covariance(options);
  const std::vector<std::pair<const double*, const double*>> blocks = {{coeffs, coeffs}};
  if (!covariance.Compute(blocks, &problem) || !covariance.GetCovarianceBlock(coeffs, coeffs, out.covariance)) {
    return Fail(error, "Ceres could not compute the covariance");
  }
  for (double& value : out.covariance) value *= out.noiseVariance;
  return true;
}

double PositionSigma(const double jacobian[2 * 16], const double covariance[16 * 16]) {
  double trace = 0.0;
  for (int row = 0; row < 2; ++row) {
    const double* j = jacobian + row * kCoefficients;
    for (int a = 0; a < kCoefficients; ++a) {
      if (j[a] == 0.0) continue;
      double sum = 0.0;
      for (int b = 0; b < kCoefficients; ++b) sum += covariance[a * kCoefficients + b] * j[b];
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

cv::Point2d ModelDisplayPosition(const DistortionModel& model, int W, int H, double x, double y, double* jacobian) {
  const DisplayFrame frame{W, H};
  double nx, ny;
  frame.ToNormalized(x, y, nx, ny);
  CoefficientJet coeffs[kCoefficients];
  for (int k = 0; k < kCoefficients; ++k) coeffs[k] = CoefficientJet(model.coeffs[k], k);
  const CoefficientJet centre[2] = {CoefficientJet(model.center_x), CoefficientJet(model.center_y)};
  CoefficientJet px(nx), py(ny);
  PolyDistorter<CoefficientJet>(model.type, model.nSplineCtrlPts, model.r2max, model.clampR2, px, py, coeffs, centre);
  CoefficientJet A[2];
  frame.ToPixels(px, py, A[0], A[1]);
  if (jacobian) {
    for (int k = 0; k < kCoefficients; ++k) {
      jacobian[k] = A[0].v[k];
      jacobian[kCoefficients + k] = A[1].v[k];
    }
  }
  return {A[0].a, A[1].a};
}

double ProjectionSigma(const DistortionModel& model, const CoefficientCovariance& cov, int W, int H, double x,
                       double y) {
  double jacobian[2 * kCoefficients];
  ModelDisplayPosition(model, W, H, x, y, jacobian);
  return PositionSigma(jacobian, cov.covariance);
}

int UncertaintyGridStep(int W, int H) { return std::max(1, (std::max(W, H) + 99) / 100); }

void MapProjectionUncertainty(const DistortionModel& model, const CoefficientCovariance& cov, int W, int H,
                              const std::vector<cv::Point2f>& coveredArea, UncertaintyMap& map) {
  map = UncertaintyMap();
  if (W <= 0 || H <= 0) return;
  map.step = UncertaintyGridStep(W, H);
  map.columns = (W - 1) / map.step + 1;
  map.rows = (H - 1) / map.step + 1;
  map.sigma.resize(static_cast<size_t>(map.columns) * map.rows);
  std::vector<double> covered;
  for (int j = 0; j < map.rows; ++j) {
    for (int i = 0; i < map.columns; ++i) {
      const double x = i * map.step, y = j * map.step;
      const double sigma = ProjectionSigma(model, cov, W, H, x, y);
      map.sigma[static_cast<size_t>(j) * map.columns + i] = static_cast<float>(sigma);
      if (InsideCoveredArea(coveredArea, x, y)) covered.push_back(sigma);
    }
  }
  map.coveredPoints = static_cast<int>(covered.size());
  map.coveredMedian = Median(covered);
  map.coveredMax = covered.empty() ? 0.0 : *std::max_element(covered.begin(), covered.end());
  map.centre = ProjectionSigma(model, cov, W, H, 0.5 * W, 0.5 * H);
  const double corners[4][2] = {{0, 0}, {W - 1.0, 0}, {0, H - 1.0}, {W - 1.0, H - 1.0}};
  for (int k = 0; k < 4; ++k) map.corners[k] = ProjectionSigma(model, cov, W, H, corners[k][0], corners[k][1]);
  map.noiseSigma = std::sqrt(cov.noiseVariance);
  map.residuals = cov.residuals;
  map.parameters = cov.parameters;
  map.computed = true;
}

void RecordProjectionUncertainty(CalibrationReport& report, int channel, const ChannelSolve& fit) {
  ChannelReport& c = report.channels[channel];
  c.uncertainty = UncertaintyMap();
  CoefficientCovariance cov;
  std::string error;
  if (!ComputeCoefficientCovariance(fit, cov, &error)) {
    std::printf("WARNING:  No projection uncertainty for the %s channel: %s.\n", fit.channelName.c_str(),
                error.c_str());
    return;
  }
  MapProjectionUncertainty(ModelAsSaved(fit), cov, fit.W, fit.H, CoveredArea(c.used, fit.H), c.uncertainty);
}

}  // namespace tessen
