// The projection uncertainty of the report against the truth: one simulated headset eye
// photographed again and again with only the camera noise's seed changed, each capture set
// calibrated; the spread of where the fitted models place a display pixel's direction must
// match the sigma each fit predicts for it, inside the dot-covered area and just beyond it.
//
// Prints the table: for each display point, where it lies, the predicted sigma (mean over the
// fits) and the observed spread, display pixels. Slow (a dozen capture sets): the suite's name
// puts it under the CTest label "slow".
#include <ceres/rotation.h>
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/scoped_temp_dir.h"
#include "calibration/camera/camera_loading.h"
#include "calibration/pattern/dot_pattern_generation.h"
#include "calibration/report/covered_area.h"
#include "calibration/run/stage_settings.h"
#include "calibration/setup/calibration_params.h"
#include "calibration/simulation/capture_simulator.h"
#include "calibration/solve/projection_uncertainty.h"
#include "hmd/eye_calibration.h"

namespace tessen {

namespace {

constexpr int kW = 800, kH = 640;
constexpr int kSeeds = 12;

struct Probe {
  const char* where;
  cv::Point2d pixel;  // display pixel, rows downward, on the uncertainty grid
  std::vector<cv::Point2d> seen;  // per fit: the truth pinhole's position of the fitted direction
  double predicted = 0.0;         // mean over the fits
};

// Where the truth pinhole sees the direction that the fitted eye gives display pixel p: the
// fitted model's A(p) turned into a ray through the fitted pinhole, into the camera's frame by
// the fitted eye rotation, and back out through the truth's rotation and pinhole.
cv::Point2d TruthPosition(const SimulatedEye& truth, const CalibrationReport& fit, const DistortionModel& model,
                          const cv::Point2d& p) {
  const cv::Point2d A = ModelDisplayPosition(model, kW, kH, p.x, p.y);
  const double display[3] = {(A.x - fit.cx) / fit.fx, -(A.y - fit.cy) / fit.fy, -1.0};
  const double angle = fit.eyeRotationDegrees / 57.29577951308232;
  const double back[3] = {-fit.eyeRotationAxis[0] * angle, -fit.eyeRotationAxis[1] * angle,
                          -fit.eyeRotationAxis[2] * angle};
  double camera[3], ray[3];
  ceres::AngleAxisRotatePoint(back, display, camera);
  ceres::AngleAxisRotatePoint(truth.eye, camera, ray);
  return {truth.pctr[0] + truth.focus[0] * ray[0] / -ray[2], truth.pctr[1] - truth.focus[1] * ray[1] / -ray[2]};
}

}  // namespace

TEST(SlowProjectionUncertaintyTruth, PredictedSigmaMatchesTheSpreadOverNoiseSeeds) {
  CaptureSetup setup;
  testing::internal::CaptureStdout();  // one line per placed dot
  std::string placeError;
  const bool placed = placeDots(setup.pattern, kW, kH, 600, 20.0f, &placeError);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(placed) << placeError;
  // Dots on a disc around the centre only, so that the display goes on beyond them.
  std::vector<cv::Point2d>& dots = setup.pattern.dots;
  dots.erase(std::remove_if(dots.begin(), dots.end(),
                            [](const cv::Point2d& d) { return std::hypot(d.x - kW / 2.0, d.y - kH / 2.0) > 240.0; }),
             dots.end());
  sortDotsFromCentre(setup.pattern);
  std::string error;
  ASSERT_TRUE(LoadCameraIntrinsics(std::string(TESSEN_SOURCE_DIR) + "/examples/calibration/camera.json", setup.camera,
                                   &error))
      << error;
  SimulatedEye& eye = setup.eye;
  eye.focus[0] = 330.0;
  eye.focus[1] = 340.0;
  eye.pctr[0] = kW / 2.0 + 9.0;
  eye.pctr[1] = kH / 2.0 - 6.0;
  eye.eye[0] = 0.02;
  eye.eye[1] = -0.03;
  eye.eye[2] = 0.01;
  const double coeffs[3] = {0.18, 0.03, 0.005};
  for (DistortionModel& model : eye.models) {
    model.type = DISTORT_DPOLY3;
    for (int k = 0; k < 3; ++k) model.coeffs[k] = coeffs[k];
  }
  SetModelCentresFromPinholes(eye, kW, kH);
  setup.greenOnly = true;
  // Noise that moves the dot centroids by a measurable amount: a few hundredths of a camera pixel.
  setup.realism.readNoiseSigma = 12.0;

  CalibrationParams params;
  params.distortion_model = DISTORT_DPOLY3;
  // A fixed cut (6 noise sigmas): each capture's centroid noise is then independent from dot to
  // dot, as the covariance assumes. Under "auto" the positions are averaged over the bit
  // captures and the black frame is smoothed; the errors that share then fall partly into the
  // model's own degrees of freedom, and the prediction reads 0.6-0.9 of the observed spread.
  params.dot_brightness_threshold_auto = false;
  params.dot_brightness_threshold = 72;
  params.green_only_calibration = true;

  std::vector<Probe> probes;
  ScopedTempDir dir;
  for (int run = 0; run < kSeeds; ++run) {
    setup.seed = 1000 + run;
    const std::string capture = dir.Path("capture" + std::to_string(run));
    const CaptureSimulation simulation = SimulateCapture(setup);
    ASSERT_TRUE(WriteCapturePattern(capture, setup.pattern, &error)) << error;
    ASSERT_TRUE(WriteChannelCaptures(capture, kGreenChannel, static_cast<int>(setup.pattern.dots.size()),
                                     simulation.captures[kGreenChannel], &error))
        << error;

    CaptureExtraction extraction = ExtractionOfParams(params, setup.camera);
    CalibrationSolver solver = SolverOfParams(params, setup.pattern, setup.camera, 0);
    EyeCalibration calibrated;
    CalibrationReport report;
    testing::internal::CaptureStdout();
    bool solved = extraction.ExtractCorrespondences(capture, setup.pattern, &error);
    for (int c = 0; c < kChannelCount; ++c) solver.correspondences[c] = extraction.correspondences[c];
    solved = solved && solver.SolveCalibration(calibrated, "", &report, nullptr, &error);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(solved) << printed << error;
    const UncertaintyMap& map = report.channels[kGreenChannel].uncertainty;
    ASSERT_TRUE(map.computed);

    if (probes.empty()) {
      // Along four directions from the display's centre: halfway to the edge of the dots, just
      // inside it, and a little beyond it, each on the nearest grid point.
      const std::vector<cv::Point2f> hull = CoveredArea(report.channels[kGreenChannel].used, kH);
      const cv::Point2d centre(kW / 2.0, kH / 2.0);
      const double step = map.step;
      for (double angle : {0.0, 0.5 * M_PI, 1.25 * M_PI, 1.75 * M_PI}) {
        const cv::Point2d direction(std::cos(angle), std::sin(angle));
        double edge = 0.0;
        while (InsideCoveredArea(hull, centre.x + (edge + 1) * direction.x, centre.y + (edge + 1) * direction.y)) {
          edge += 1;
        }
        const struct {
          const char* where;
          double share;
        } places[] = {{"inside, half way", 0.5}, {"inside, near edge", 0.9}, {"outside", 1.15}};
        for (const auto& place : places) {
          const cv::Point2d p = centre + direction * (edge * place.share);
          probes.push_back({place.where, {std::round(p.x / step) * step, std::round(p.y / step) * step}, {}, 0.0});
        }
      }
    }
    for (Probe& probe : probes) {
      const int i = static_cast<int>(probe.pixel.x) / map.step, j = static_cast<int>(probe.pixel.y) / map.step;
      probe.predicted += map.sigma[static_cast<size_t>(j) * map.columns + i] / kSeeds;
      probe.seen.push_back(TruthPosition(eye, report, calibrated.distortion, probe.pixel));
    }
  }

  std::printf("%-20s %12s %10s %10s %8s\n", "display point", "pixel", "predicted", "observed", "ratio");
  for (const Probe& probe : probes) {
    cv::Point2d mean(0, 0);
    for (const cv::Point2d& p : probe.seen) mean += p / kSeeds;
    double sum = 0.0;
    for (const cv::Point2d& p : probe.seen) sum += (p - mean).dot(p - mean);
    const double observed = std::sqrt(sum / (2.0 * (kSeeds - 1)));
    const double ratio = probe.predicted / observed;
    std::printf("%-20s %5.0f, %5.0f %10.4f %10.4f %8.2f\n", probe.where, probe.pixel.x, probe.pixel.y, probe.predicted,
                observed, ratio);
    EXPECT_GT(ratio, 1 / 1.5) << probe.where << " at " << probe.pixel;
    EXPECT_LT(ratio, 1.5) << probe.where << " at " << probe.pixel;
  }
}

}  // namespace tessen
