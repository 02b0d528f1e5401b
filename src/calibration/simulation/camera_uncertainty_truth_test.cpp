// The projection uncertainty with the eyeball camera's part, against the truth: one simulated
// headset eye, calibrated again and again, each time with a camera fitted to its own set of
// simulated board photographs (6 views, then 20) and from its own capture set (its own noise).
// The spread of where the fits place a display pixel's direction must match the sigma each fit
// predicts (fit and camera together), and each fit's error against the truth must lie within
// 3 sigma at nearly every grid point of the dot-covered area.
//
// Prints the table: per board-set size, the display points, their predicted sigma (mean over the
// fits), the observed spread, and the share of grid points within 3 sigma.
// Slow (16 board sets and capture sets): the suite's name puts it under the CTest label "slow".
#include <ceres/rotation.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/scoped_temp_dir.h"
#include "calibration/camera/camera_calibration.h"
#include "calibration/camera/camera_loading.h"
#include "calibration/pattern/dot_pattern_generation.h"
#include "calibration/report/covered_area.h"
#include "calibration/setup/calibration_params.h"
#include "calibration/run/stage_settings.h"
#include "calibration/simulation/board_rendering.h"
#include "calibration/simulation/capture_simulator.h"
#include "calibration/solve/projection_uncertainty.h"
#include "hmd/eye_calibration.h"

namespace tessen {

namespace {

constexpr int kW = 800, kH = 640;
constexpr int kRuns = 8;

// Where the truth pinhole sees the direction that the fitted eye gives display pixel p (as in
// projection_uncertainty_truth_test.cpp).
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

struct Probe {
  cv::Point2d pixel;
  std::vector<cv::Point2d> seen;
  double predicted = 0.0;  // mean over the runs
};

}  // namespace

TEST(SlowCameraUncertaintyTruth, SigmaWithTheCameraMatchesTheSpreadOverBoardSets) {
  CaptureSetup setup;
  testing::internal::CaptureStdout();  // one line per placed dot
  std::string placeError;
  const bool placed = placeDots(setup.pattern, kW, kH, 600, 20.0f, &placeError);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(placed) << placeError;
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
  setup.realism.readNoiseSigma = 12.0;

  CalibrationParams params;
  params.distortion_model = DISTORT_DPOLY3;
  params.dot_brightness_threshold_auto = false;  // independent centroid noise, as the fit's part assumes
  params.dot_brightness_threshold = 72;
  params.green_only_calibration = true;

  ScopedTempDir dir;
  for (int views : {6, 20}) {
    SCOPED_TRACE(std::to_string(views) + " views");
    std::vector<Probe> probes;
    int gridPoints = 0, within = 0;
    for (int run = 0; run < kRuns; ++run) {
      // The camera, fitted to its own board set.
      BoardSimulationOptions boards;
      boards.views = views;
      boards.seed = 5000 + 100 * views + run;
      std::vector<std::vector<cv::Point2f>> corners;
      for (const SimulatedBoardView& view : SimulateBoardViews(setup.camera, boards)) {
        const BoardView found = FindBoardView(view.image, boards.innerCorners);
        if (found.found) corners.push_back(found.corners);
      }
      ASSERT_GE(corners.size(), size_t(views) - 1);
      CameraFit fit;
      ASSERT_TRUE(FitCamera(corners, cv::Size(setup.camera.width, setup.camera.height), boards.innerCorners,
                            boards.squareSize, DISTORT_POLY3_TANGENT, &fit, &error))
          << error;
      ASSERT_FALSE(fit.camera.covariance.empty());
      CameraIntrinsics fitted = fit.camera;
      FitUndistortedSize(fitted);

      // The headset, photographed through the true camera with its own noise.
      setup.seed = 9000 + 100 * views + run;
      const std::string capture = dir.Path("capture_" + std::to_string(views) + "_" + std::to_string(run));
      const CaptureSimulation simulation = SimulateCapture(setup);
      ASSERT_TRUE(WriteCapturePattern(capture, setup.pattern, &error)) << error;
      ASSERT_TRUE(WriteChannelCaptures(capture, kGreenChannel, static_cast<int>(setup.pattern.dots.size()),
                                       simulation.captures[kGreenChannel], &error))
          << error;
      CaptureExtraction extraction = ExtractionOfParams(params, fitted);
      CalibrationSolver solver = SolverOfParams(params, setup.pattern, fitted, 0);
      EyeCalibration calibrated;
      CalibrationReport report;
      testing::internal::CaptureStdout();
      bool solved = extraction.ExtractCorrespondences(capture, setup.pattern, &error);
      if (solved) {
        for (int c = 0; c < kChannelCount; ++c) solver.correspondences[c] = extraction.correspondences[c];
        solved = solver.SolveCalibration(calibrated, "", &report, nullptr, &error);
      }
      const std::string printed = testing::internal::GetCapturedStdout();
      ASSERT_TRUE(solved) << printed << error;
      const UncertaintyMap& map = report.channels[kGreenChannel].uncertainty;
      ASSERT_TRUE(map.computed && map.cameraIncluded);
      const std::vector<cv::Point2f> hull = CoveredArea(report.channels[kGreenChannel].used, kH);

      // Every grid point of the covered area: the error against the truth, in sigmas.
      for (int j = 0; j < map.rows; ++j) {
        for (int i = 0; i < map.columns; ++i) {
          const cv::Point2d p(i * map.step, j * map.step);
          if (!InsideCoveredArea(hull, p.x, p.y)) continue;
          const cv::Point2d truthA = ModelDisplayPosition(eye.models[kGreenChannel], kW, kH, p.x, p.y);
          const double miss = cv::norm(TruthPosition(eye, report, calibrated.distortion, p) - truthA);
          ++gridPoints;
          within += miss <= 3.0 * map.sigma[size_t(j) * map.columns + i];
        }
      }
      if (probes.empty()) {
        // The centre, and half way and near the edge of the dots in four directions.
        const cv::Point2d centre(kW / 2.0, kH / 2.0);
        probes.push_back({centre, {}, 0.0});
        for (double angle : {0.0, 0.5 * M_PI, 1.25 * M_PI, 1.75 * M_PI}) {
          const cv::Point2d direction(std::cos(angle), std::sin(angle));
          double edge = 0.0;
          while (InsideCoveredArea(hull, centre.x + (edge + 1) * direction.x, centre.y + (edge + 1) * direction.y)) {
            edge += 1;
          }
          for (double share : {0.5, 0.9}) {
            const cv::Point2d p = centre + direction * (edge * share);
            probes.push_back({{std::round(p.x / map.step) * map.step, std::round(p.y / map.step) * map.step}, {}, 0.0});
          }
        }
      }
      for (Probe& probe : probes) {
        const int i = static_cast<int>(probe.pixel.x) / map.step, j = static_cast<int>(probe.pixel.y) / map.step;
        probe.predicted += map.sigma[size_t(j) * map.columns + i] / kRuns;
        probe.seen.push_back(TruthPosition(eye, report, calibrated.distortion, probe.pixel));
      }
    }

    std::printf("%d views: %-14s %10s %10s %8s\n", views, "pixel", "predicted", "observed", "ratio");
    for (const Probe& probe : probes) {
      cv::Point2d mean(0, 0);
      for (const cv::Point2d& p : probe.seen) mean += p / kRuns;
      double sum = 0.0;
      for (const cv::Point2d& p : probe.seen) sum += (p - mean).dot(p - mean);
      const double observed = std::sqrt(sum / (2.0 * (kRuns - 1)));
      const double ratio = probe.predicted / observed;
      std::printf("          %5.0f, %5.0f   %10.4f %10.4f %8.2f\n", probe.pixel.x, probe.pixel.y, probe.predicted,
                  observed, ratio);
      EXPECT_GT(ratio, 1 / 1.5) << probe.pixel;
      EXPECT_LT(ratio, 1.5) << probe.pixel;
    }
    const double share = double(within) / std::max(1, gridPoints);
    std::printf("%d views: error within 3 sigma at %.1f %% of %d grid points\n", views, 100.0 * share, gridPoints);
    EXPECT_GE(share, 0.95);
  }
}

}  // namespace tessen
