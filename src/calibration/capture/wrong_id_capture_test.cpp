// Wrong IDs against the capture simulator's truth: photographs of the bundled example that a
// camera too noisy for its threshold, ambient light, mixed-up capture files or a crowded pattern
// make hard to decode. For each the extraction's dots (after the ID check) and the dots the check
// dropped are judged by the truth; the table shows how many wrongly decoded dots the decoding
// let through before the check and after it. Slow (full-size capture sets, written without
// compression): the suite's name puts it under the CTest label "slow".
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "base/scoped_temp_dir.h"
#include "calibration/capture/id_consistency_check.h"
#include "calibration/pattern/bit_code_images.h"
#include "calibration/pattern/dot_pattern_generation.h"
#include "calibration/run/stage_settings.h"
#include "calibration/setup/calibration_params.h"
#include "calibration/simulation/capture_simulator.h"
#include "calibration/simulation/testing/stored_capture_files.h"

namespace tessen {

namespace {

const std::string kExamples = std::string(TESSEN_SOURCE_DIR) + "/examples/";

enum class Mixup { kNone, kOtherPattern, kSwappedBits, kLargestPattern };

struct Row {
  const char* name;
  double noiseSigma;  // grey levels, in every capture, the black frames too
  double ambient;     // grey levels on average, in the dot captures only
  int threshold;
  Mixup mixup;
  double keptRight;  // the share of the rightly decoded dots the check must keep
};

const Row kRows[] = {
    {"noise 4, threshold 12", 4, 0, 12, Mixup::kNone, 0.99},
    {"ambient 15, threshold 12", 0, 15, 12, Mixup::kNone, 0.99},
    {"both, threshold 12", 4, 15, 12, Mixup::kNone, 0.99},
    {"both, threshold 30", 4, 15, 30, Mixup::kNone, 0.99},
    // Right only where the other pattern has, by chance, a dot of the same ID at the same place;
    // its neighbours are all wrong and can't vouch for it.
    {"other pattern, same size", 0, 0, 12, Mixup::kOtherPattern, 0.0},
    {"bit captures 1, 4 swapped", 0, 0, 12, Mixup::kSwappedBits, 0.99},
    {"largest pattern", 0, 0, 12, Mixup::kLargestPattern, 0.99},
};

// What a camera adds to a rendered capture: noise, and stray light.
// The stray light grows from none at the left edge to twice `ambient` at the right.
void Degrade(cv::Mat& capture, double noiseSigma, double ambient, cv::RNG& rng) {
  if (noiseSigma == 0 && ambient == 0) return;
  cv::Mat light;
  capture.convertTo(light, CV_32F);
  cv::Mat noise(capture.size(), CV_32F);
  rng.fill(noise, cv::RNG::NORMAL, 0.0, noiseSigma);
  light += noise;
  for (int x = 0; x < capture.cols; ++x) light.col(x) += 2.0 * ambient * x / (capture.cols - 1);
  light.convertTo(capture, CV_8U);  // rounded, saturated
}

// Right when the dot's ID is one the display showed, at the displayed position (within 2
// display pixels: another pattern may by chance hold a dot of the same ID there), and the
// centroid is where the truth puts that dot (within 3 camera pixels).
bool Right(int id, const cv::Point2d& patternPoint, const cv::Point2d& camera, const DotPattern& shown,
           const ChannelTruth& truth) {
  if (id < 0 || static_cast<size_t>(id) >= shown.dots.size()) return false;
  const SimulatedDot& dot = truth.dots[static_cast<size_t>(id)];
  return cv::norm(patternPoint - shown.dots[static_cast<size_t>(id)]) <= 2.0 && dot.drawn &&
         cv::norm(camera - dot.undistorted) <= 3.0;
}

TEST(SlowWrongIdsOnCaptures, NoWrongIdReachesTheFitAndRightOnesStay) {
  CaptureSetup example;
  std::string setupError;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(LoadCaptureSetup(kExamples + "calibration/params.json", kExamples + "calibration/dot_pattern.json",
                               kExamples + "calibration/camera.json", kExamples + "hmd/example_hmd.json", "left",
                               example, &setupError))
      << setupError;
  CalibrationParams exampleParams;
  std::string paramsError;
  ASSERT_TRUE(loadCalibrationParams(kExamples + "calibration/params.json", exampleParams, &paramsError)) << paramsError;
  DotPattern other, largest;
  std::string placeError;
  ASSERT_TRUE(placeDots(other, example.pattern.width, example.pattern.height,
                        static_cast<int>(example.pattern.dots.size()), 40.0f, &placeError))
      << placeError;
  sortDotsFromCentre(other);
  ASSERT_TRUE(placeDots(largest, example.pattern.width, example.pattern.height, kMaxBitCodeDots, 5.0f, &placeError))
      << placeError;
  sortDotsFromCentre(largest);
  testing::internal::GetCapturedStdout();

  std::printf("%-28s %7s %7s %14s %14s %14s %12s\n", "photographs", "channel", "decoded", "wrong before",
              "wrong after", "right dropped", "right kept");
  // The rows differ only after rendering (degraded, mixed up or read with another threshold),
  // except the largest pattern's: the example's captures are rendered once for all of them.
  const CaptureSimulation exampleSim = SimulateCapture(example);
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    CaptureSetup setup = example;
    if (row.mixup == Mixup::kLargestPattern) setup.pattern = largest;
    const DotPattern& given = row.mixup == Mixup::kOtherPattern ? other : setup.pattern;
    std::optional<CaptureSimulation> ownSim;
    if (row.mixup == Mixup::kLargestPattern) ownSim = SimulateCapture(setup);
    const CaptureSimulation& sim = ownSim ? *ownSim : exampleSim;
    ScopedTempDir dir("tessen_wrong_ids_");
    const std::string folder = dir.Path("capture");
    cv::RNG rng(20);
    testing::internal::CaptureStdout();
    std::string writeError;
    ASSERT_TRUE(WriteCapturePattern(folder, given, &writeError)) << writeError;
    for (int c = 0; c < kChannelCount; ++c) {
      // Copies: Degrade writes into its capture, and the rendered set serves the later rows.
      std::vector<cv::Mat> captures;
      for (const cv::Mat& rendered : sim.captures[static_cast<size_t>(c)]) captures.push_back(rendered.clone());
      for (size_t k = 0; k < captures.size(); ++k) Degrade(captures[k], row.noiseSigma, k == 0 ? 0 : row.ambient, rng);
      if (row.mixup == Mixup::kSwappedBits) std::swap(captures[2 + 1], captures[2 + 4]);  // black, all, bit 0, ...
      ASSERT_TRUE(WriteStoredChannelCaptures(folder, c, static_cast<int>(setup.pattern.dots.size()), captures));
    }
    testing::internal::GetCapturedStdout();

    CalibrationParams params = exampleParams;
    // The rows are about fixed thresholds that let noise in, not the automatic one.
    params.dot_brightness_threshold_auto = false;
    params.dot_brightness_threshold = row.threshold;
    CaptureExtraction extraction = ExtractionOfParams(params, setup.camera);
    testing::internal::CaptureStdout();
    std::string extractError;
    const bool extracted = extraction.ExtractCorrespondences(folder, given, &extractError);
    testing::internal::GetCapturedStdout();
    if (!extracted) {
      // A channel whose every decoded dot was contradicted stops the extraction: nothing reaches
      // the fit, and the error says why.
      EXPECT_NE(extractError.find("is where its decoded neighbours place it"), std::string::npos) << extractError;
      std::printf("%-28s refused at extraction: %s\n", row.name, extractError.substr(0, extractError.find('(')).c_str());
      continue;
    }

    for (int c = 0; c < kChannelCount; ++c) {
      const ChannelTruth& truth = sim.truth[static_cast<size_t>(c)];
      const ChannelCorrespondences& kept = extraction.correspondences[c];
      const ExtractionCounts& counts = extraction.extractionCounts[c];
      // The dropped dots beyond the report's list can't be judged.
      const int unlisted = counts.wrongIdsDropped + counts.unconfirmedIdsDropped -
                           static_cast<int>(counts.wrongIds.size() + counts.unconfirmedIds.size());
      int wrongAfter = 0, rightKept = 0, wrongDropped = 0, rightDropped = 0;
      for (size_t i = 0; i < kept.patternIds.size(); ++i) {
        (Right(kept.patternIds[i], kept.patternPoints[i], kept.imagePoints[i], setup.pattern, truth) ? rightKept
                                                                                                      : wrongAfter)++;
      }
      for (const auto* list : {&counts.wrongIds, &counts.unconfirmedIds}) {
        for (const DroppedDotId& d : *list) {
          const cv::Point2d patternPoint = given.dots[static_cast<size_t>(d.patternId)];
          (Right(d.patternId, patternPoint, d.camera, setup.pattern, truth) ? rightDropped : wrongDropped)++;
        }
      }
      const int right = rightKept + rightDropped;
      std::printf("%-28s %7s %7d %14d %14d %14d %11.2f%%\n", row.name, kChannelNames[c],
                  static_cast<int>(kept.patternIds.size()) + wrongDropped + rightDropped, wrongAfter + wrongDropped,
                  wrongAfter, rightDropped, right == 0 ? 100.0 : 100.0 * rightKept / right);
      if (unlisted > 0) std::printf("%28s %d more dropped, not listed in the report\n", "", unlisted);
      EXPECT_EQ(wrongAfter, 0) << kChannelNames[c];
      EXPECT_GE(rightKept, row.keptRight * right) << kChannelNames[c];
    }
    std::fflush(stdout);
  }
}

}  // namespace

}  // namespace tessen
