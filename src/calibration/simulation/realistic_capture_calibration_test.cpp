// The calibration of the bundled example (headset, camera, pattern, parameters) from simulated
// photographs that are each unlike ideal ones in one way, at levels a real camera shows, and in
// all of them together. Prints one row per kind of photograph: whether /calibrate's driver
// succeeded (exit), the dots the extraction decoded, those the final fits used, the decoded dots
// whose ID is wrong (they reach the fit), the RMS distance of the saved file's display positions
// from the truth inside the dot-covered area (display pixels), and the lines the run printed.
// The covered area is the ideal captures' green one for every channel; red and blue are also
// compared inside the area their own rightly decoded dots cover ("own"): where a channel's faint
// dots at the view's edges are lost, the first figure holds its extrapolation there, the second
// only the fit.
//
// Every row is held to the targets: saved, verdict GOOD but for the unmeasured regions, green within 0.05 px of the truth in the
// covered area, red and blue within 0.08, no wrong ID in the fit. Slow (a dozen full-size capture
// sets): the suite's name puts it under the CTest label "slow".
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/matrix_ops.h"
#include "base/path.h"
#include "base/scoped_temp_dir.h"
#include "calibration/run/calibration_driver.h"
#include "calibration/run/stage_settings.h"
#include "calibration/setup/calibration_params.h"
#include "calibration/simulation/capture_simulator.h"
#include "calibration/simulation/testing/display_truth_comparison.h"
#include "calibration/simulation/testing/real_camera_levels.h"
#include "calibration/simulation/testing/stored_capture_files.h"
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
    {"shake 1 + roll 0.1", With([](PhotoRealism& r) {
       r.cameraShake = 1.0;
       r.cameraRoll = 0.1;
     })},
    {"all", With(AllAtRealLevels)},
    {"all, exposure x0.3", With([](PhotoRealism& r) {
       AllAtRealLevels(r);
       r.exposureGain = 0.3;
     })},
    {"all, exposure x3", With([](PhotoRealism& r) {
       AllAtRealLevels(r);
       r.exposureGain = 3.0;
     })},
};

// Right: the dot of that ID, drawn, within 3 camera pixels of the centroid.
bool RightId(int id, const cv::Point2d& centroid, const ChannelTruth& truth) {
  return id >= 0 && id < static_cast<int>(truth.dots.size()) && truth.dots[static_cast<size_t>(id)].drawn &&
         cv::norm(centroid - truth.dots[static_cast<size_t>(id)].undistorted) <= 3.0;
}

// The share of the rightly decoded dots that the ID check kept (of those it listed), percent.
double RightKept(const ChannelCorrespondences& kept, const ExtractionCounts& counts, const ChannelTruth& truth) {
  int rightKept = 0, rightDropped = 0;
  for (size_t i = 0; i < kept.patternIds.size(); ++i) rightKept += RightId(kept.patternIds[i], kept.imagePoints[i], truth);
  for (const auto* list : {&counts.wrongIds, &counts.unconfirmedIds}) {
    for (const DroppedDotId& d : *list) rightDropped += RightId(d.patternId, d.camera, truth);
  }
  return rightKept + rightDropped == 0 ? 100.0 : 100.0 * rightKept / (rightKept + rightDropped);
}

// The decoded dots of one channel whose centroid lies more than 3 camera pixels from where the
// truth puts the dot of their ID: decoded with a wrong ID.
int WrongIds(const ChannelCorrespondences& decoded, const ChannelTruth& truth) {
  int wrong = 0;
  for (size_t i = 0; i < decoded.patternIds.size(); ++i) {
    const int id = decoded.patternIds[i];
    const bool known = id >= 0 && id < static_cast<int>(truth.dots.size());
    if (!known || !truth.dots[id].drawn || cv::norm(decoded.imagePoints[i] - truth.dots[id].undistorted) > 3.0) ++wrong;
  }
  return wrong;
}

TEST(SlowRealisticCaptures, CalibrationAgainstTheTruthPerEffect) {
  ScopedTempDir dir("tessen_realism_");
  const std::string hmdSource = kExamples + "/hmd/example_hmd.json";
  CaptureSetup base;
  std::string error;
  testing::internal::CaptureStdout();
  const bool loaded = LoadCaptureSetup(kExamples + "/calibration/params.json", kExamples + "/calibration/dot_pattern.json",
                                       kExamples + "/calibration/camera.json", hmdSource, "left", base, &error);
  const std::string loadLog = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(loaded) << loadLog << error;
  // The area compared is the one the ideal captures cover, the same for every row.
  const std::array<ChannelTruth, 3> idealTruth = ComputeCaptureTruth(base);

  CalibrationParams params;
  ASSERT_TRUE(loadCalibrationParams(kExamples + "/calibration/params.json", params, &error)) << error;
  // Only so that the saved file holds the fitted eye rotation (the camera's is the head's).
  params.calibrate_eye_to_head = true;

  std::printf("%-20s %4s %7s %16s %16s %20s %14s %9s %9s %9s %9s %9s %6s\n", "photographs", "exit", "verdict", "decoded r/g/b",
              "used r/g/b", "right kept r/g/b %", "wrong IDs", "green px", "red px", "blue px", "red own", "blue own", "lines");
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
    bool written = WriteCapturePattern(capture, setup.pattern, &error);
    for (int c = 0; c < kChannelCount && written; ++c) {
      const std::vector<cv::Mat> captures = RenderChannelCaptures(setup, truth[c], c);
      // Uncompressed: the same pixels, read twice below without inflating them.
      written = WriteStoredChannelCaptures(capture, c, static_cast<int>(setup.pattern.dots.size()), captures);
    }
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(written) << error;

    testing::internal::CaptureStdout();
    std::string solveError;
    const bool ok = SolveEyeCalibration(params, capture, kExamples + "/calibration", work, hmd, "left", &solveError);
    // The output as the operation prints it: the progress, then the error.
    const std::string printed = testing::internal::GetCapturedStdout() + (ok ? "" : solveError + "\n");
    const long lines = std::count(printed.begin(), printed.end(), '\n');

    // The dots each final fit kept, from the run's report (none when it failed).
    int used[3] = {0, 0, 0};
    std::string verdict = "-";
    Json::Value report;
    // The example camera's 16:9 view leaves the top and bottom of the square display unmeasured,
    // which the verdict says; any other reason is a fault of the photographs' handling.
    std::vector<std::string> otherReasons;
    if (Json::Reader().parse(ReadWholeFile(work + "/report/left/calibration_report.json"), report)) {
      verdict = report["quality"]["verdict"].asString();
      for (const Json::Value& reason : report["quality"]["reasons"]) {
        if (reason.asString().find("never seen: the model is extrapolated there") == std::string::npos) {
          otherReasons.push_back(reason.asString());
        }
      }
    }
    if (ok) {
      for (int c = 0; c < kChannelCount; ++c) used[c] = report["channels"][kChannelNames[c]]["dots_used"].asInt();
    }
    // What the extraction hands the fit, as the driver extracts it.
    int decoded[3] = {0, 0, 0}, wrong[3] = {0, 0, 0};
    std::array<ChannelTruth, 3> rightlyDecoded = truth;  // visible: the dots decoded with their ID
    double rightKept[3] = {0, 0, 0};
    {
      CaptureExtraction extraction = ExtractionOfParams(params, setup.camera);
      testing::internal::CaptureStdout();
      const bool extracted = extraction.ExtractCorrespondences(capture, setup.pattern, &error);
      testing::internal::GetCapturedStdout();
      // A refused extraction (no decoded dot confirmed by its neighbours) hands the fit nothing.
      for (int c = 0; c < kChannelCount && extracted; ++c) {
        decoded[c] = static_cast<int>(extraction.correspondences[c].patternIds.size());
        wrong[c] = WrongIds(extraction.correspondences[c], truth[c]);
        rightKept[c] = RightKept(extraction.correspondences[c], extraction.extractionCounts[c], truth[c]);
        for (SimulatedDot& dot : rightlyDecoded[c].dots) dot.visible = false;
        const ChannelCorrespondences& kept = extraction.correspondences[c];
        for (size_t i = 0; i < kept.patternIds.size(); ++i) {
          if (RightId(kept.patternIds[i], kept.imagePoints[i], truth[c])) {
            rightlyDecoded[c].dots[static_cast<size_t>(kept.patternIds[i])].visible = true;
          }
        }
      }
    }
    display_truth::DisplayErrors errors;
    double ownArea[3] = {0, 0, 0};  // red and blue inside their own covered area
    if (ok) {
      HmdConfiguration after;
      ASSERT_TRUE(LoadHmdConfiguration(after, hmd, &error)) << error;
      errors = display_truth::CompareDisplayPositions(setup, idealTruth[1], after.eyes[0],
                                                      Inverse(Widen(after.eyes[0].eye_to_head)));
      for (int c : {0, 2}) {
        ownArea[c] = display_truth::CompareDisplayPositions(setup, rightlyDecoded[c], after.eyes[0],
                                                            Inverse(Widen(after.eyes[0].eye_to_head)))
                         .rms[c];
      }
    }
    auto three = [](const int v[3]) {
      return std::to_string(v[0]) + "/" + std::to_string(v[1]) + "/" + std::to_string(v[2]);
    };
    char kept[64];
    std::snprintf(kept, sizeof kept, "%.1f/%.1f/%.1f", rightKept[0], rightKept[1], rightKept[2]);
    std::printf("%-20s %4d %7s %16s %16s %20s %14s %9.4f %9.4f %9.4f %9.4f %9.4f %6ld\n", r.name, ok ? 0 : 1, verdict.c_str(),
                three(decoded).c_str(), three(used).c_str(), kept, three(wrong).c_str(), errors.rms[1], errors.rms[0],
                errors.rms[2], ownArea[0], ownArea[2], lines);
    if (!ok) {  // why, in the run's own words
      const size_t error = printed.find("ERROR");
      if (error != std::string::npos) {
        std::printf("%25s%s\n", "", printed.substr(error, printed.find('\n', error) - error).c_str());
      }
    }
    std::fflush(stdout);

    // Every row, at the levels a real camera shows: saved, GOOD but for the unmeasured regions,
    // green within 0.05 px of the truth in the covered area, red and blue within 0.08, no wrong
    // ID handed to the fit.
    EXPECT_TRUE(ok) << printed.substr(printed.size() > 4000 ? printed.size() - 4000 : 0);
    EXPECT_NE(verdict, "POOR");
    EXPECT_TRUE(otherReasons.empty()) << otherReasons.front();
    EXPECT_GT(errors.compared[1], 300);
    EXPECT_LT(errors.rms[1], 0.05);
    EXPECT_LT(errors.rms[0], 0.08);
    EXPECT_LT(errors.rms[2], 0.08);
    EXPECT_EQ(wrong[0] + wrong[1] + wrong[2], 0);
  }
}

}  // namespace

}  // namespace tessen
