// The dot extraction run on simulated capture sets: what the camera saw is decoded to the right
// IDs, at the truth's positions.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "base/scoped_temp_dir.h"
#include "calibration/run/stage_settings.h"
#include "calibration/setup/calibration_params.h"
#include "calibration/simulation/capture_simulator.h"

namespace tessen {

namespace {

const std::string kExamples = std::string(TESSEN_SOURCE_DIR) + "/examples/";

// The bundled example: the example headset's left eye, the example camera and parameters.
CaptureSetup ExampleSetup(CalibrationParams& params) {
  CaptureSetup setup;
  std::string error;
  EXPECT_TRUE(LoadCaptureSetup(kExamples + "calibration/params.json", kExamples + "calibration/dot_pattern.json",
                               kExamples + "calibration/camera.json", kExamples + "hmd/example_hmd.json", "left",
                               setup, &error))
      << error;
  EXPECT_TRUE(loadCalibrationParams(kExamples + "calibration/params.json", params, &error)) << error;
  return setup;
}

void WriteSet(const std::string& folder, const CaptureSetup& setup, const CaptureSimulation& sim) {
  std::string error;
  ASSERT_TRUE(WriteCapturePattern(folder, setup.pattern, &error)) << error;
  for (int c = 0; c < 3; ++c) {
    if (sim.captures[static_cast<size_t>(c)].empty()) continue;
    ASSERT_TRUE(WriteChannelCaptures(folder, c, static_cast<int>(setup.pattern.dots.size()),
                                     sim.captures[static_cast<size_t>(c)], &error))
        << error;
  }
}

// Checks one channel's correspondences against the truth: every visible dot decoded to its own
// ID, and the centroids within 0.1 camera pixel RMS and 0.3 at most of the undistorted truth.
void ExpectDecoded(const ChannelCorrespondences& found, const ChannelTruth& truth, const DotPattern& pattern,
                   const char* channel) {
  ASSERT_EQ(found.patternPoints.size(), found.imagePoints.size()) << channel;
  // A decoded dot is known by its pattern position; the pattern's positions are distinct.
  std::map<std::pair<double, double>, int> idAt;
  for (size_t id = 0; id < pattern.dots.size(); ++id) idAt[{pattern.dots[id].x, pattern.dots[id].y}] = static_cast<int>(id);
  ASSERT_EQ(idAt.size(), pattern.dots.size());
  std::vector<int> hits(truth.dots.size(), 0);
  double sumSquares = 0, worst = 0;
  for (size_t i = 0; i < found.patternPoints.size(); ++i) {
    const auto at = idAt.find({found.patternPoints[i].x, found.patternPoints[i].y});
    ASSERT_NE(at, idAt.end()) << channel << ": decoded to no pattern dot";
    const int id = at->second;
    ++hits[static_cast<size_t>(id)];
    const double error = cv::norm(found.imagePoints[i] - truth.dots[static_cast<size_t>(id)].undistorted);
    sumSquares += error * error;
    worst = std::max(worst, error);
  }
  int missed = 0;
  for (size_t id = 0; id < truth.dots.size(); ++id) {
    EXPECT_LE(hits[id], 1) << channel << " dot " << id;
    if (truth.dots[id].visible && hits[id] == 0) ++missed;
  }
  EXPECT_EQ(missed, 0) << channel << ": " << truth.visibleCount << " visible";
  ASSERT_FALSE(found.patternPoints.empty()) << channel;
  EXPECT_LE(std::sqrt(sumSquares / found.patternPoints.size()), 0.1) << channel;
  EXPECT_LE(worst, 0.3) << channel;
}

TEST(CaptureDecoding, EveryVisibleDotIsDecodedAtItsTruePosition) {
  CalibrationParams params;
  const CaptureSetup setup = ExampleSetup(params);
  ASSERT_FALSE(params.green_only_calibration);
  const CaptureSimulation sim = SimulateCapture(setup);
  ScopedTempDir dir("tessen_capture_decoding_");
  WriteSet(dir.Path("capture"), setup, sim);

  CaptureExtraction extraction = ExtractionOfParams(params, setup.camera);
  std::string error;
  ASSERT_TRUE(extraction.ExtractCorrespondences(dir.Path("capture"), setup.pattern, &error)) << error;
  for (int c = 0; c < kChannelCount; ++c) {
    EXPECT_GT(sim.truth[static_cast<size_t>(c)].visibleCount, 900);
    ExpectDecoded(extraction.correspondences[c], sim.truth[static_cast<size_t>(c)], setup.pattern, kChannelNames[c]);
  }
}

// Green only: only the green files are written, and the extraction reads no others (a folder
// without them would fail) and copies green to red and blue.
TEST(CaptureDecoding, GreenOnlyWritesAndUsesOnlyGreen) {
  CalibrationParams params;
  CaptureSetup setup = ExampleSetup(params);
  params.green_only_calibration = true;
  setup.greenOnly = true;
  const CaptureSimulation sim = SimulateCapture(setup);
  ScopedTempDir dir("tessen_capture_decoding_");
  WriteSet(dir.Path("capture"), setup, sim);
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path("capture"))) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "dot_pattern.json" || name.find("green") != std::string::npos) << name;
  }

  CaptureExtraction extraction = ExtractionOfParams(params, setup.camera);
  std::string error;
  ASSERT_TRUE(extraction.ExtractCorrespondences(dir.Path("capture"), setup.pattern, &error)) << error;
  ExpectDecoded(extraction.correspondences[kGreenChannel], sim.truth[kGreenChannel], setup.pattern, "green");
  for (int c : {0, 2}) {
    EXPECT_EQ(extraction.correspondences[c].imagePoints, extraction.correspondences[kGreenChannel].imagePoints);
    EXPECT_EQ(extraction.correspondences[c].patternPoints, extraction.correspondences[kGreenChannel].patternPoints);
  }
}

}  // namespace

}  // namespace tessen
