// The automatic dot threshold on the bundled example's photographs made realistic: for each kind
// of photograph, the threshold chosen per channel, the dots decoded against the dots the
// simulator shows, the decoded dots whose ID is wrong, and the console lines of the extraction.
// Slow (full-size capture sets written and read back; written without compression, which
// spares the deflating and inflating): the suite's name puts it under the CTest label "slow".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "base/file_io.h"
#include "base/scoped_temp_dir.h"
#include "calibration/run/stage_settings.h"
#include "calibration/setup/calibration_params.h"
#include "calibration/simulation/capture_simulator.h"
#include "calibration/simulation/testing/real_camera_levels.h"
#include "calibration/simulation/testing/stored_capture_files.h"

namespace tessen {

namespace {

const std::string kExamples = std::string(TESSEN_SOURCE_DIR) + "/examples";

// What a row is held to: every visible dot decoded (97 % of them at least) and no wrong ID;
// the dots only (wrong IDs from blurred, compressed photographs are for the ID check after
// decoding to catch); or nothing, only measured.
enum class Held { kDotsAndIds, kDots, kMeasured };

struct Row {
  const char* name;
  void (*set)(PhotoRealism&);
  int fixedThreshold;  // -1: "auto"
  Held held;
};

const Row kRows[] = {
    {"ideal", [](PhotoRealism&) {}, -1, Held::kDotsAndIds},
    {"read noise 5", [](PhotoRealism& r) { r.readNoiseSigma = 5.0; }, -1, Held::kDotsAndIds},
    {"ambient 20", [](PhotoRealism& r) { r.ambientLight = 20.0; }, -1, Held::kDotsAndIds},
    {"noise 5, ambient 20",
     [](PhotoRealism& r) {
       r.readNoiseSigma = 5.0;
       r.ambientLight = 20.0;
     },
     -1, Held::kDotsAndIds},
    {"exposure x0.3", [](PhotoRealism& r) { r.exposureGain = 0.3; }, -1, Held::kDotsAndIds},
    {"exposure x3", [](PhotoRealism& r) { r.exposureGain = 3.0; }, -1, Held::kDotsAndIds},
    {"blur 3", [](PhotoRealism& r) { r.blurSigma = 3.0; }, -1, Held::kDotsAndIds},
    {"JPEG 70", [](PhotoRealism& r) { r.jpegQuality = 70; }, -1, Held::kDotsAndIds},
    {"corners 40 %", [](PhotoRealism& r) { r.cornerBrightness = 0.4; }, -1, Held::kDotsAndIds},
    {"all, exposure x3",
     [](PhotoRealism& r) {
       AllAtRealLevels(r);
       r.exposureGain = 3.0;
     },
     -1, Held::kDots},
    // Blur 3 spreads a dot's light over 5 times the area: its peak is then 28 to 44 grey levels
    // over the background (13 at 30 % exposure), 4 to 6 noise sigmas. A cut that keeps the
    // noise out (5 sigmas, the all-dots capture's 10 higher) loses most dots; finding them
    // needs the noise averaged over the spot before the cut, which is beyond a threshold.
    {"all", AllAtRealLevels, -1, Held::kMeasured},
    {"all, exposure x0.3",
     [](PhotoRealism& r) {
       AllAtRealLevels(r);
       r.exposureGain = 0.3;
     },
     -1, Held::kMeasured},
    // A fixed threshold in the noise: the console stays short.
    {"read noise 4, fixed 12", [](PhotoRealism& r) { r.readNoiseSigma = 4.0; }, 12, Held::kMeasured},
};

// Decoded dots whose centroid lies more than 3 undistorted pixels from where the simulator drew
// the dot their ID names.
int WrongIds(const ChannelCorrespondences& found, const ChannelTruth& truth) {
  int wrong = 0;
  for (size_t i = 0; i < found.patternIds.size(); ++i) {
    const SimulatedDot& dot = truth.dots[static_cast<size_t>(found.patternIds[i])];
    const cv::Point2d miss = found.imagePoints[i] - dot.undistorted;
    if (!dot.drawn || std::hypot(miss.x, miss.y) > 3.0) ++wrong;
  }
  return wrong;
}

TEST(SlowAutoThreshold, FindsTheDotsOfRealisticPhotographs) {
  ScopedTempDir dir("tessen_auto_threshold_");
  CaptureSetup base;
  std::string paramsError;
  testing::internal::CaptureStdout();
  const bool loaded =
      LoadCaptureSetup(kExamples + "/calibration/params.json", kExamples + "/calibration/dot_pattern.json",
                       kExamples + "/calibration/camera.json", kExamples + "/hmd/example_hmd.json", "left", base,
                       &paramsError);
  const std::string loadLog = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(loaded) << loadLog << paramsError;
  CalibrationParams loadedParams;
  ASSERT_TRUE(loadCalibrationParams(kExamples + "/calibration/params.json", loadedParams, &paramsError)) << paramsError;
  const CalibrationParams* params = &loadedParams;

  std::printf("%-24s %12s %18s %18s %10s %8s %8s\n", "photographs", "threshold", "decoded r/g/b", "visible r/g/b",
              "wrong IDs", "lines", "WARNING");
  for (size_t row = 0; row < std::size(kRows); ++row) {
    const Row& r = kRows[row];
    SCOPED_TRACE(r.name);
    CaptureSetup setup = base;
    r.set(setup.realism);
    const std::array<ChannelTruth, 3> truth = ComputeCaptureTruth(setup);
    const std::string folder = dir.Path("row" + std::to_string(row));
    testing::internal::CaptureStdout();
    std::string writeError;
    bool written = WriteCapturePattern(folder, setup.pattern, &writeError);
    for (int c = 0; c < kChannelCount && written; ++c) {
      written = WriteStoredChannelCaptures(folder, c, static_cast<int>(setup.pattern.dots.size()),
                                           RenderChannelCaptures(setup, truth[c], c));
    }
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(written);

    CalibrationParams rowParams = *params;
    rowParams.dot_brightness_threshold_auto = r.fixedThreshold < 0;
    rowParams.dot_brightness_threshold = std::max(r.fixedThreshold, 0);
    CaptureExtraction extraction = ExtractionOfParams(rowParams, setup.camera);
    testing::internal::CaptureStdout();
    std::string extractError;
    const bool extracted = extraction.ExtractCorrespondences(folder, setup.pattern, &extractError);
    const std::string printed = testing::internal::GetCapturedStdout();
    // Only a row held as merely measured may be refused (no decoded dot confirmed by its neighbours).
    if (r.held != Held::kMeasured) ASSERT_TRUE(extracted) << printed << extractError;

    int decoded[3] = {0, 0, 0}, wrong[3] = {0, 0, 0};
    for (int c = 0; c < kChannelCount && extracted; ++c) {
      decoded[c] = static_cast<int>(extraction.correspondences[c].patternIds.size());
      wrong[c] = WrongIds(extraction.correspondences[c], truth[c]);
    }
    const long lines = std::count(printed.begin(), printed.end(), '\n');
    long warningLines = 0;
    for (size_t at = printed.find("WARNING:"); at != std::string::npos; at = printed.find("WARNING:", at + 1)) {
      ++warningLines;
    }
    char thresholds[32], found[32], visible[32], wrongText[32];
    const ExtractionCounts* e = extraction.extractionCounts;
    std::snprintf(thresholds, sizeof thresholds, "%d/%d/%d", e[0].ReportedThreshold(), e[1].ReportedThreshold(),
                  e[2].ReportedThreshold());
    std::snprintf(found, sizeof found, "%d/%d/%d", decoded[0], decoded[1], decoded[2]);
    std::snprintf(visible, sizeof visible, "%d/%d/%d", truth[0].visibleCount, truth[1].visibleCount,
                  truth[2].visibleCount);
    std::snprintf(wrongText, sizeof wrongText, "%d/%d/%d", wrong[0], wrong[1], wrong[2]);
    std::printf("%-24s %12s %18s %18s %10s %8ld %8ld\n", r.name, thresholds, found, visible, wrongText, lines,
                warningLines);
    std::fflush(stdout);

    // At most 10 lines of each of the 7 kinds of warning and one summary line each, per channel.
    EXPECT_LE(warningLines, 3 * (7 * 10 + 1));
    EXPECT_LE(lines, 3 * (7 * 11 + 4));
    if (r.held == Held::kMeasured) continue;
    for (int c = 0; c < kChannelCount; ++c) {
      SCOPED_TRACE(kChannelNames[c]);
      EXPECT_GE(decoded[c], 0.97 * truth[c].visibleCount) << printed.substr(0, 3000);
      if (r.held == Held::kDotsAndIds) {
        EXPECT_EQ(wrong[c], 0);
      }
    }
  }
}

}  // namespace

}  // namespace tessen
