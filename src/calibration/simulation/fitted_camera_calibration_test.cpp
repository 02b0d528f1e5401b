// The whole road from checkerboard photographs to a calibrated headset: the eyeball camera is
// calibrated from simulated boards, and the headset calibrated with that fitted camera must come
// out as close to the truth as with the true camera. Slow (full-size boards and captures).
#include <gtest/gtest.h>

#include <json/json.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/matrix_ops.h"
#include "base/scoped_temp_dir.h"
#include "calibration/camera/camera_calibration.h"
#include "calibration/camera/camera_loading.h"
#include "calibration/pattern/dot_pattern_generation.h"
#include "calibration/run/calibration_driver.h"
#include "calibration/setup/calibration_params.h"
#include "calibration/simulation/board_rendering.h"
#include "calibration/simulation/capture_simulator.h"
#include "calibration/simulation/testing/display_truth_comparison.h"
#include "hmd/hmd_configuration.h"
#include "hmd/hmd_file.h"

namespace tessen {
namespace {

namespace fs = std::filesystem;

TEST(SlowFittedCameraCalibration, TheHeadsetComesOutAsWellAsWithTheTrueCamera) {
  ScopedTempDir dir("tessen_fitted_camera_");
  const std::string source = std::string(TESSEN_SOURCE_DIR) + "/examples/";
  CaptureSetup setup;
  std::string error;
  ASSERT_TRUE(LoadCameraIntrinsics(source + "calibration/camera.json", setup.camera, &error)) << error;

  // The camera, fitted to 20 simulated boards. The headset fit magnifies the camera's errors:
  // moving the true camera's principal point by 0.02 px alone costs 0.03 display px, so the
  // 14 views that meet the camera's own targets are not enough here (0.08 px); 20 are.
  BoardSimulationOptions boards;
  boards.views = 20;
  std::vector<std::vector<cv::Point2f>> corners;
  for (const SimulatedBoardView& view : SimulateBoardViews(setup.camera, boards)) {
    const BoardView found = FindBoardView(view.image, boards.innerCorners);
    if (found.found) corners.push_back(found.corners);
  }
  ASSERT_EQ(corners.size(), 20u);
  CameraFit fit;
  ASSERT_TRUE(FitCamera(corners, cv::Size(setup.camera.width, setup.camera.height), boards.innerCorners,
                        boards.squareSize, DISTORT_POLY3_TANGENT, &fit, &error))
      << error;
  fs::create_directories(dir.Path("fitted"));
  fs::create_directories(dir.Path("true"));
  std::ofstream(dir.Path("fitted/camera.json")) << Json::StyledWriter().write(WriteCameraIntrinsics(fit.camera));
  fs::copy_file(source + "calibration/camera.json", dir.Path("true/camera.json"));

  // One eye of a known headset, photographed through the true camera (green only: the camera
  // acts on every channel alike).
  const int W = 1600, H = 1440;
  testing::internal::CaptureStdout();  // one line per placed dot
  std::string placeError;
  ASSERT_TRUE(placeDots(setup.pattern, W, H, 1000, 25.0f, &placeError)) << placeError;
  testing::internal::GetCapturedStdout();
  sortDotsFromCentre(setup.pattern);
  SimulatedEye& eye = setup.eye;
  eye.focus[0] = 610.0;
  eye.focus[1] = 640.0;
  eye.pctr[0] = W / 2.0 + 14.0;
  eye.pctr[1] = H / 2.0 - 9.0;
  eye.eye[0] = 0.025;
  eye.eye[1] = -0.035;
  eye.eye[2] = 0.012;
  const double coeffs[3][3] = {{0.16, 0.035, 0.004}, {0.18, 0.03, 0.005}, {0.20, 0.025, 0.006}};
  for (int c = 0; c < 3; ++c) {
    eye.models[c].type = DISTORT_DPOLY3;
    for (int k = 0; k < 3; ++k) eye.models[c].coeffs[k] = coeffs[c][k];
  }
  SetModelCentresFromPinholes(eye, W, H);
  setup.greenOnly = true;
  const std::array<ChannelTruth, 3> truth = ComputeCaptureTruth(setup);
  const CaptureSimulation simulation = SimulateCapture(setup);
  const std::string capture = dir.Path("capture");
  ASSERT_TRUE(WriteCapturePattern(capture, setup.pattern, &error)) << error;
  ASSERT_TRUE(WriteChannelCaptures(capture, kGreenChannel, static_cast<int>(setup.pattern.dots.size()),
                                   simulation.captures[kGreenChannel], &error))
      << error;

  CalibrationParams params;
  params.eyeball_camera = "camera";
  params.distortion_model = DISTORT_DPOLY3;
  params.dot_brightness_threshold = 20;
  params.calibrate_eye_to_head = true;
  params.green_only_calibration = true;

  double rms[2] = {}, max[2] = {};
  const char* names[2] = {"true", "fitted"};
  for (int k = 0; k < 2; ++k) {
    const std::string hmd = dir.Path(std::string(names[k]) + "_hmd.json");
    fs::copy_file(source + "hmd/example_hmd.json", hmd);
    testing::internal::CaptureStdout();
    const bool ok = SolveEyeCalibration(params, capture, dir.Path(names[k]), dir.Path(std::string("work_") + names[k]),
                                        hmd, "left", &error);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << printed << error;
    HmdConfiguration after;
    ASSERT_TRUE(LoadHmdConfiguration(after, hmd, &error)) << error;
    // No eyeball-camera-from-head rotation: the fitted eye rotation is the inverse eye-to-head.
    const Matrix33 Reye = Inverse(Widen(after.eyes[0].eye_to_head));
    const display_truth::DisplayErrors errors =
        display_truth::CompareDisplayPositions(setup, truth[kGreenChannel], after.eyes[0], Reye);
    EXPECT_GT(errors.compared[kGreenChannel], 300);
    rms[k] = errors.rms[kGreenChannel];
    max[k] = errors.max[kGreenChannel];
  }
  std::printf("[ figures  ] camera fit RMS %.4f px; green display px RMS / max against the truth: true camera "
              "%.4f / %.4f, fitted camera %.4f / %.4f\n",
              fit.rms, rms[0], max[0], rms[1], max[1]);
  EXPECT_LE(rms[1], 0.05);
  EXPECT_LE(rms[1], rms[0] + 0.02);
}

}  // namespace
}  // namespace tessen
