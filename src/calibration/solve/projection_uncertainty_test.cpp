#include "calibration/solve/projection_uncertainty.h"

#include <ceres/rotation.h>
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <iterator>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "calibration/report/covered_area.h"
#include "calibration/solve/channel_solve.h"
#include "calibration/solve/testing/synthetic_eye_test_support.h"

namespace tessen {

namespace {

constexpr int kW = 1000, kH = 800;

// A coefficients-only fit of DISTORT_POLY3 around the display centre with no eye rotation and
// focus W/2, so that B = (W/2 + W/2 x_c, H/2 + W/2 y_c) and zero coefficients give
// A = (W/2 + W/2 x_p, H/2 + W/2 y_p): a camera point equal to the pattern point fits exactly.
ChannelSolve LinearFit() {
  CameraIntrinsics camera = SyntheticCamera();
  ChannelSolve fit(kW, kH, camera, "green");
  fit.eye[0] = fit.eye[1] = fit.eye[2] = 0.0;
  fit.type = DISTORT_POLY3;
  return fit;
}

// Adds a dot at normalised pattern point (x, y), seen displaced by (dx, dy) display pixels.
void AddDot(ChannelSolve& fit, double x, double y, double dx, double dy) {
  fit.patternPoints.emplace_back(x, y);
  fit.cameraPoints.emplace_back(x + dx / (kW / 2.0), y + dy / (kW / 2.0));
  fit.sourceIndex.push_back(fit.sourceIndex.size());
}

// Display pixel (rows down) at normalised (x, y).
cv::Point2d Pixel(double x, double y) { return {(x + 1) * kW / 2, y * kW / 2 + kH / 2.0}; }

}  // namespace

// N dots on a circle of radius r0, each seen moved by e across the radius, alternately one way
// and the other. The radial model cannot follow a tangential move, so the fit stays at zero,
// SSR = N e^2 and s^2 = N e^2 / (2N - p) with p = 3 (the POLY3 terms). On that circle the model
// only knows the factor g = c0 r0^2 + c1 r0^4 + c2 r0^6, fitted by linear least squares to the
// radial components: var(g) = s^2 / ((W/2)^2 N r0^2), and a pixel at radius r0 moves by
// (W/2) r0 dg, so sigma = sqrt((W/2)^2 r0^2 var(g) / 2) = e / sqrt(2 (2N - 3)). At the distortion
// centre no coefficient moves anything: sigma = 0.
TEST(ProjectionUncertainty, MatchesLinearLeastSquaresOnACircle) {
  constexpr int N = 40;
  constexpr double r0 = 0.5, e = 0.3;
  ChannelSolve fit = LinearFit();
  for (int k = 0; k < N; ++k) {
    const double a = 2 * M_PI * k / N, sign = k % 2 ? 1.0 : -1.0;
    AddDot(fit, r0 * std::cos(a), r0 * std::sin(a), -sign * e * std::sin(a), sign * e * std::cos(a));
  }
  testing::internal::CaptureStdout();
  std::string error;
  ASSERT_TRUE(fit.Solve(SolveType::kCoeffsOnly, 0.0, false, &error)) << error;
  testing::internal::GetCapturedStdout();

  FitCovariance cov;
  ASSERT_TRUE(ComputeFitCovariance(fit, FreeParameters::kCoefficients, cov, &error)) << error;
  EXPECT_EQ(cov.residuals, 2 * N);
  EXPECT_EQ(cov.parameters, 3);
  EXPECT_NEAR(cov.noiseVariance, N * e * e / (2 * N - 3), 1e-9);

  const double expected = e / std::sqrt(2.0 * (2 * N - 3));
  for (double a : {0.1, 1.0, 2.7}) {
    const cv::Point2d p = Pixel(r0 * std::cos(a), r0 * std::sin(a));
    EXPECT_NEAR(ProjectionSigma(fit, cov, p.x, p.y), expected, 1e-6 * expected) << a;
  }
  EXPECT_NEAR(ProjectionSigma(fit, cov, kW / 2.0, kH / 2.0), 0.0, 1e-9);
}

// The prediction against the spread of many fits of the same lens from noisy dots, inside the
// dots' disc and beyond it: an oracle that does not share the covariance arithmetic.
TEST(ProjectionUncertainty, PredictsTheSpreadOfRepeatedFits) {
  constexpr double noise = 0.5;  // display pixels per axis
  constexpr int trials = 300;
  std::vector<cv::Point2d> dots;
  for (double y = -0.6; y <= 0.6; y += 0.1) {
    for (double x = -0.6; x <= 0.6; x += 0.1) {
      if (x * x + y * y <= 0.36) dots.emplace_back(x, y);
    }
  }
  const double radii[] = {0.15, 0.45, 0.6, 0.75};  // the disc ends at 0.6
  std::vector<cv::Point2d> probes;
  for (double r : radii) probes.push_back(Pixel(r * 0.6, r * 0.8));

  std::mt19937 random(5);
  std::normal_distribution<double> gauss(0.0, noise);
  std::vector<std::vector<cv::Point2d>> positions(probes.size());
  std::vector<double> predicted(probes.size(), 0.0);
  testing::internal::CaptureStdout();
  for (int t = 0; t < trials; ++t) {
    ChannelSolve fit = LinearFit();
    for (const cv::Point2d& d : dots) AddDot(fit, d.x, d.y, gauss(random), gauss(random));
    std::string error;
    ASSERT_TRUE(fit.Solve(SolveType::kCoeffsOnly, 0.0, false, &error)) << error;
    FitCovariance cov;
    ASSERT_TRUE(ComputeFitCovariance(fit, FreeParameters::kCoefficients, cov, &error)) << error;
    const DistortionModel model = ModelAsSaved(fit);
    for (size_t k = 0; k < probes.size(); ++k) {
      positions[k].push_back(ModelDisplayPosition(model, kW, kH, probes[k].x, probes[k].y));
      predicted[k] += ProjectionSigma(fit, cov, probes[k].x, probes[k].y) / trials;
    }
  }
  testing::internal::GetCapturedStdout();
  for (size_t k = 0; k < probes.size(); ++k) {
    cv::Point2d mean(0, 0);
    for (const cv::Point2d& p : positions[k]) mean += p / trials;
    double sum = 0.0;
    for (const cv::Point2d& p : positions[k]) sum += (p - mean).dot(p - mean);
    const double observed = std::sqrt(sum / (2.0 * (trials - 1)));
    // 300 trials estimate a sigma to about 3 %.
    EXPECT_NEAR(predicted[k] / observed, 1.0, 0.12) << "radius " << radii[k] << ": predicted " << predicted[k]
                                                    << ", observed " << observed;
  }
}

// The same with the geometry free: full fits of the synthetic eye from noisy camera points, and
// the spread of where each fit places a display pixel's direction, seen through the true
// pinhole so that fits with different pinholes compare.
TEST(ProjectionUncertainty, WithTheGeometryFreePredictsTheSpreadOfDirections) {
  constexpr double noise = 0.3;  // camera pixels per axis
  constexpr int trials = 150;
  const SyntheticEye truth;
  const CameraIntrinsics camera = SyntheticCamera();
  std::vector<cv::Point2d> pattern;
  for (const cv::Point2d& p : PatternGrid(truth.W, truth.H, 50, 20)) {
    if (std::hypot(p.x - truth.W / 2.0, p.y - truth.H / 2.0) < 420) pattern.push_back(p);
  }
  // Rows downward; the dots reach 420 px from the centre.
  const cv::Point2d probes[] = {{640, 500}, {840, 500}, {640, 860}, {1000, 700}, {1200, 900}};

  std::mt19937 random(11);
  std::normal_distribution<double> gauss(0.0, noise);
  std::vector<std::vector<cv::Point2d>> positions(std::size(probes));
  std::vector<double> predicted(std::size(probes), 0.0);
  testing::internal::CaptureStdout();
  for (int t = 0; t < trials; ++t) {
    ChannelSolve fit(truth.W, truth.H, camera, "green");
    std::copy(truth.focus, truth.focus + 2, fit.focus);
    std::copy(truth.pctr, truth.pctr + 2, fit.pctr);
    std::copy(truth.eye, truth.eye + 3, fit.eye);
    std::vector<cv::Point2d> seen;
    for (const cv::Point2d& p : pattern) {
      seen.push_back(truth.CameraPixel(kGreenChannel, p, camera) + cv::Point2d(gauss(random), gauss(random)));
    }
    fit.AddCorrespondences(pattern, seen);
    std::string error;
    ASSERT_TRUE(fit.Solve(SolveType::kFull, 0.0, false, &error)) << error;
    FitCovariance cov;
    ASSERT_TRUE(ComputeFitCovariance(fit, FreeParameters::kGeometryAndCoefficients, cov, &error)) << error;
    EXPECT_EQ(cov.parameters, 10);
    const DistortionModel model = ModelAsSaved(fit);
    for (size_t k = 0; k < std::size(probes); ++k) {
      const cv::Point2d A = ModelDisplayPosition(model, truth.W, truth.H, probes[k].x, probes[k].y);
      const double display[3] = {(A.x - fit.pctr[0]) / fit.focus[0], -(A.y - fit.pctr[1]) / fit.focus[1], -1.0};
      const double back[3] = {-fit.eye[0], -fit.eye[1], -fit.eye[2]};
      double ray[3], truthRay[3];
      ceres::AngleAxisRotatePoint(back, display, ray);
      ceres::AngleAxisRotatePoint(truth.eye, ray, truthRay);
      positions[k].emplace_back(truth.pctr[0] + truth.focus[0] * truthRay[0] / -truthRay[2],
                                truth.pctr[1] - truth.focus[1] * truthRay[1] / -truthRay[2]);
      predicted[k] += ProjectionSigma(fit, cov, probes[k].x, probes[k].y) / trials;
    }
  }
  testing::internal::GetCapturedStdout();
  for (size_t k = 0; k < std::size(probes); ++k) {
    cv::Point2d mean(0, 0);
    for (const cv::Point2d& p : positions[k]) mean += p / trials;
    double sum = 0.0;
    for (const cv::Point2d& p : positions[k]) sum += (p - mean).dot(p - mean);
    const double observed = std::sqrt(sum / (2.0 * (trials - 1)));
    // 150 trials estimate a sigma to about 4 %.
    EXPECT_NEAR(predicted[k] / observed, 1.0, 0.15) << probes[k] << ": predicted " << predicted[k] << ", observed "
                                                     << observed;
  }
}

TEST(ProjectionUncertainty, MapCoversTheDisplayAndSummarisesTheCoveredArea) {
  ChannelSolve fit = LinearFit();
  std::mt19937 random(9);
  std::normal_distribution<double> gauss(0.0, 0.2);
  for (double y = -0.4; y <= 0.4; y += 0.05) {
    for (double x = -0.4; x <= 0.4; x += 0.05) AddDot(fit, x, y, gauss(random), gauss(random));
  }
  testing::internal::CaptureStdout();
  std::string error;
  ASSERT_TRUE(fit.Solve(SolveType::kCoeffsOnly, 0.0, false, &error)) << error;
  testing::internal::GetCapturedStdout();
  FitCovariance cov;
  ASSERT_TRUE(ComputeFitCovariance(fit, FreeParameters::kCoefficients, cov, &error)) << error;
  // The covered area: the square of the dots, x and y from 300 to 700 pixels and 200 to 600.
  const std::vector<cv::Point2f> square = {{300, 200}, {700, 200}, {700, 600}, {300, 600}};
  UncertaintyMap map;
  MapProjectionUncertainty(fit, cov, square, map);

  ASSERT_TRUE(map.computed);
  EXPECT_EQ(map.step, 10);
  EXPECT_EQ(map.columns, 100);  // pixels 0, 10, ..., 990
  EXPECT_EQ(map.rows, 80);
  EXPECT_EQ(map.coveredPoints, 41 * 41);
  EXPECT_GT(map.coveredMax, map.coveredMedian);
  EXPECT_NEAR(map.centre, 0.0, 1e-9);  // the distortion centre
  // Beyond the dots the saved model is clamped at r2max: its factor, and so the factor's
  // uncertainty, is frozen, and sigma grows in proportion to the distance from the centre. The
  // corner pixel (0, 0) at r = |(-1, -0.8)| against the point at r2max in its direction:
  const double rMax = std::sqrt(static_cast<float>(fit.maxR2)), rCorner = std::hypot(1.0, 0.8);
  const cv::Point2d edge = Pixel(-rMax / rCorner, -0.8 * rMax / rCorner);
  EXPECT_NEAR(map.corners[0], ProjectionSigma(fit, cov, edge.x, edge.y) * rCorner / rMax,
              1e-6 * map.corners[0]);
  EXPECT_GT(map.corners[0], 2 * map.coveredMax);
  EXPECT_NEAR(map.noiseSigma, 0.2, 0.03);
}

TEST(ProjectionUncertainty, TooFewDotsForTheModelAreRefused) {
  ChannelSolve fit = LinearFit();
  AddDot(fit, 0.3, 0.1, 0, 0);  // 2 residual values, 3 coefficients
  FitCovariance cov;
  std::string error;
  EXPECT_FALSE(ComputeFitCovariance(fit, FreeParameters::kCoefficients, cov, &error));
  EXPECT_EQ(error, "2 residual values for 3 parameters");
}

}  // namespace tessen
