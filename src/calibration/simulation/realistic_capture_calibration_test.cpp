// The calibration of the bundled example (headset, camera, pattern, parameters) from simulated
// photographs that are each unlike ideal ones in one way, at levels a real camera shows, and in
// all of them together. Prints one row per kind of photograph: whether /calibrate's driver
// succeeded, the dots it used, the decoded dots that reached the fit with a wrong ID, and how far
// the saved file's display positions lie from the truth inside the dot-covered area.
//
// A measurement, not yet a requirement: only the ideal row is held to its figures. Slow (a dozen
// full-size capture sets): the suite's name puts it under the CTest label "slow".
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/matrix_ops.h"
#include "base/path.h"
#include "base/scoped_temp_dir.h"
#include "calibration/setup/calibration_params.h"
#include "calibration/setup/calibration_solver.h"
#include "calibration/simulation/capture_simulator.h"
#include "calibration/simulation/testing/display_truth_comparison.h"
#include "calibration/solve/calibration_driver.h"
#include "calibration/solve/channel_residual.h"
#include "hmd/hmd_configuration.h"

namespace tessen {

namespace {

const std::string kExamples = std::string(TESSEN_SOURCE_DIR) + "/examples";

struct RealismRow {
  const char* name;
  PhotoRealism realism;
};

PhotoRealism With(void (*set)(PhotoRealism&)) {
  PhotoRealism r;
  set(r);
  return r;
}

void AllAtRealLevels(PhotoRealism& r) {
  r.readNoiseSigma = 5.0;
  r.ambientLight = 20.0;
  r.blurSigma = 3.0;
  r.cornerBrightness = 0.4;
  r.jpegQuality = 70;
  r.hotPixels = 300;
}

const RealismRow kRows[] = {
    {"ideal", PhotoRealism()},
    {"read noise 5", With([](PhotoRealism& r) { r.readNoiseSigma = 5.0; })},
    {"ambient 20", With([](PhotoRealism& r) { r.ambientLight = 20.0; })},
    {"blur 3", With([](PhotoRealism& r) { r.blurSigma = 3.0; })},
    {"corners 40 %", With([](PhotoRealism& r) { r.cornerBrightness = 0.4; })},
    {"JPEG 70", With([](PhotoRealism& r) { r.jpegQuality = 70; })},
    {"exposure x0.3", With([](PhotoRealism& r) { r.exposureGain = 0.3; })},
    {"exposure x3", With([](PhotoRealism& r) { r.exposureGain = 3.0; })},
    {"300 hot pixels", With([](PhotoRealism& r) { r.hotPixels = 300; })},
    {"camera shake 1", With([](PhotoRealism& r) { r.cameraShake = 1.0; })},
    {"all, exposure x0.3", With([](PhotoRealism& r) {
       AllAtRealLevels(r);
       r.exposureGain = 0.3;
     })},
    {"all, exposure x3", With([](PhotoRealism& r) {
       AllAtRealLevels(r);
       r.exposureGain = 3.0;
     })},
};

// The dots of a solve-points dump whose camera point lies more than 3 camera pixels from where
// the truth puts the dot its pattern point names: decoded with a wrong ID.
int WrongIdsInDump(const std::string& path, const CaptureSetup& setup, const ChannelTruth& truth) {
  const int W = setup.pattern.width, H = setup.pattern.height;
  std::map<std::string, size_t> idOf;  // the dump's text of a normalised pattern point
  for (size_t id = 0; id < setup.pattern.dots.size(); ++id) {
    double x, y;
    NormalisePatternPoint(setup.pattern.dots[id].x, setup.pattern.dots[id].y, W, H, x, y);
    char key[64];
    std::snprintf(key, sizeof key, "%f %f", x, y);
    idOf[key] = id;
  }
  const CameraIntrinsics& cam = setup.camera;
  int wrong = 0;
  std::ifstream dump(path);
  for (std::string line; std::getline(dump, line);) {
    std::istringstream fields(line);
    std::string xp, yp;
    double xc, yc;
    fields >> xp >> yp >> xc >> yc;
    const auto found = idOf.find(xp + " " + yp);
    if (found == idOf.end()) {
      ++wrong;
      continue;
    }
    const SimulatedDot& dot = truth.dots[found->second];
    const double dx = (xc * cam.focal_x + cam.center_x) - dot.undistorted.x;
    const double dy = (yc * cam.focal_y + cam.center_y) - dot.undistorted.y;
    if (!dot.drawn || std::hypot(dx, dy) > 3.0) ++wrong;
  }
  return wrong;
}

TEST(SlowRealisticCaptures, CalibrationAgainstTheTruthPerEffect) {
  ScopedTempDir dir("tessen_realism_");
  const std::string hmdSource = kExamples + "/hmd/example_hmd.json";
  CaptureSetup base;
  testing::internal::CaptureStdout();
  const bool loaded = LoadCaptureSetup(kExamples + "/calibration/params.json", kExamples + "/calibration/dot_pattern.json",
                                       kExamples + "/calibration/camera.json", hmdSource, "left", base);
  const std::string loadLog = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(loaded) << loadLog;
  // The area compared is the one the ideal captures cover, the same for every row.
  const std::array<ChannelTruth, 3> idealTruth = ComputeCaptureTruth(base);

  std::optional<CalibrationParams> params = loadCalibrationParams(kExamples + "/calibration/params.json");
  ASSERT_TRUE(params);
  // Only so that the saved file holds the fitted eye rotation (the camera's is the head's).
  params->calibrate_eye_to_head = true;

  std::printf("%-20s %4s %16s %12s %14s %14s %14s %9s\n", "photographs", "exit", "dots used r/g/b", "wrong IDs",
              "green RMS px", "red RMS px", "blue RMS px", "lines");
  for (size_t row = 0; row < std::size(kRows); ++row) {
    const RealismRow& r = kRows[row];
    SCOPED_TRACE(r.name);
    CaptureSetup setup = base;
    setup.realism = r.realism;
    const std::array<ChannelTruth, 3> truth = ComputeCaptureTruth(setup);
    const std::string folder = dir.Path("row" + std::to_string(row));
    const std::string capture = folder + "/capture", work = folder + "/work", hmd = folder + "/hmd.json";
    ASSERT_TRUE(EnsureDirectory(folder) && WriteTextFile(hmd, ReadWholeFile(hmdSource)));
    testing::internal::CaptureStdout();
    bool written = WriteCapturePattern(capture, setup.pattern);
    for (int c = 0; c < kChannelCount && written; ++c) {
      const std::vector<cv::Mat> captures = RenderChannelCaptures(setup, truth[c], c);
      written = WriteChannelCaptures(capture, c, static_cast<int>(setup.pattern.dots.size()), captures);
    }
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(written);

    testing::internal::CaptureStdout();
    const bool ok = RunCalibrationSolve(*params, capture, kExamples + "/calibration", work, hmd, "left");
    const std::string printed = testing::internal::GetCapturedStdout();
    const long lines = std::count(printed.begin(), printed.end(), '\n');

    int used[3] = {0, 0, 0};
    const size_t at = printed.find("Calibration solve with ( ");
    if (at != std::string::npos) {
      std::sscanf(printed.c_str() + at, "Calibration solve with ( %d, %d, %d )", &used[0], &used[1], &used[2]);
    }
    int wrong[3] = {0, 0, 0};
    for (int c = 0; c < kChannelCount; ++c) {
      wrong[c] = WrongIdsInDump(work + "/solvepts/left/solve_pts_" + kChannelNames[c] + ".txt", setup, truth[c]);
    }
    display_truth::DisplayErrors errors;
    if (ok) {
      HmdConfiguration after;
      std::string error;
      ASSERT_TRUE(LoadHmdConfiguration(after, error, hmd)) << error;
      errors = display_truth::CompareDisplayPositions(setup, idealTruth[1], after.eyes[0],
                                                      Inverse(Widen(after.eyes[0].eye_to_head)));
    }
    char used3[32], wrong3[32];
    std::snprintf(used3, sizeof used3, "%d/%d/%d", used[0], used[1], used[2]);
    std::snprintf(wrong3, sizeof wrong3, "%d/%d/%d", wrong[0], wrong[1], wrong[2]);
    std::printf("%-20s %4d %16s %12s %14.4f %14.4f %14.4f %9ld\n", r.name, ok ? 0 : 1, used3, wrong3, errors.rms[1],
                errors.rms[0], errors.rms[2], lines);
    std::fflush(stdout);

    if (row == 0) {  // the ideal photographs, as the accuracy tests hold them
      EXPECT_TRUE(ok) << printed.substr(printed.size() > 4000 ? printed.size() - 4000 : 0);
      EXPECT_GT(errors.compared[1], 300);
      EXPECT_LT(errors.rms[1], 0.1);
      EXPECT_EQ(wrong[1], 0);
    }
  }
}

}  // namespace

}  // namespace tessen
