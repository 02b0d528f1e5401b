// The calibration report of a whole /calibrate run on simulated photographs of the bundled
// example headset, with two dots planted off their places.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <array>
#include <cmath>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/scoped_temp_dir.h"
#include "base/testing/json_test_helpers.h"
#include "calibration/report/residual_plots.h"
#include "calibration/run/calibration_driver.h"
#include "calibration/setup/calibration_params.h"
#include "calibration/simulation/capture_simulator.h"

namespace tessen {

using json_test::Parse;

namespace {

const std::string kExamples = std::string(TESSEN_SOURCE_DIR) + "/examples";

// |A - B| of each line of a solve-points dump.
std::vector<double> DumpResidualLengths(const std::string& path) {
  std::ifstream in(path);
  std::vector<double> lengths;
  std::string line;
  while (std::getline(in, line)) {
    double v[8];
    std::istringstream fields(line);
    for (double& x : v) fields >> x;
    if (fields.fail()) {
      ADD_FAILURE() << path << ": " << line;
      break;
    }
    lengths.push_back(std::hypot(v[4] - v[6], v[5] - v[7]));
  }
  return lengths;
}

TEST(SlowCalibrationReport, SimulatedRunReportsItsFitAndThePlantedOutliers) {
  ScopedTempDir dir("tessen_report_e2e_");
  const std::string hmd = dir.Path("hmd.json"), capture = dir.Path("capture"), work = dir.Path("work");
  ASSERT_TRUE(WriteTextFile(hmd, ReadWholeFile(kExamples + "/hmd/example_hmd.json")));

  CaptureSetup setup;
  std::string error;
  testing::internal::CaptureStdout();
  const bool loaded = LoadCaptureSetup(kExamples + "/calibration/params.json", kExamples + "/calibration/dot_pattern.json",
                                       kExamples + "/calibration/camera.json", hmd, "left", setup, &error);
  const std::string loadLog = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(loaded) << loadLog << error;

  // Two dots seen in every channel, moved by 6 camera pixels in all their captures: they decode,
  // but their positions lie several display pixels off the model.
  const std::array<ChannelTruth, 3> truth = ComputeCaptureTruth(setup);
  std::vector<int> planted;
  for (int id = 100; id < static_cast<int>(setup.pattern.dots.size()) && planted.size() < 2; id += 97) {
    if (truth[0].dots[id].visible && truth[1].dots[id].visible && truth[2].dots[id].visible) planted.push_back(id);
  }
  ASSERT_EQ(planted.size(), 2u);
  for (int id : planted) setup.displacements.push_back({-1, id, cv::Point2d(6.0, -4.0)});

  const CaptureSimulation sim = SimulateCapture(setup);
  testing::internal::CaptureStdout();
  bool written = WriteCapturePattern(capture, setup.pattern, &error);
  for (int c = 0; c < kChannelCount; ++c) {
    written = written &&
              WriteChannelCaptures(capture, c, static_cast<int>(setup.pattern.dots.size()), sim.captures[c], &error);
  }
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(written) << error;

  CalibrationParams params;
  ASSERT_TRUE(loadCalibrationParams(kExamples + "/calibration/params.json", params, &error)) << error;
  testing::internal::CaptureStdout();
  const bool calibrated = SolveEyeCalibration(params, capture, kExamples + "/calibration", work, hmd, "left", &error);
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(calibrated) << printed << error;

  const std::string folder = work + "/report/left";
  EXPECT_NE(printed.find("Report folder:  " + folder + "\n"), std::string::npos) << printed;
  const Json::Value report = Parse(ReadWholeFile(folder + "/calibration_report.json"));
  for (int c = 0; c < kChannelCount; ++c) {
    const char* name = kChannelNames[c];
    SCOPED_TRACE(name);
    const Json::Value& channel = report["channels"][name];

    // The figures are those of the run's own dumps, to their printed precision.
    const std::vector<double> lengths = DumpResidualLengths(work + "/solvepts/left/solve_pts_" + name + ".txt");
    ASSERT_EQ(channel["dots_used"].asUInt(), lengths.size());
    double sumSquares = 0.0, max = 0.0;
    for (double e : lengths) {
      sumSquares += e * e;
      max = std::max(max, e);
    }
    EXPECT_NEAR(channel["residual"]["rms"].asDouble(), std::sqrt(sumSquares / lengths.size()), 5e-6);
    EXPECT_NEAR(channel["residual"]["max"].asDouble(), max, 5e-6);

    // Exactly the planted dots were rejected, named by their pattern IDs and positions.
    const Json::Value& outliers = channel["outliers_rejected"];
    ASSERT_EQ(outliers.size(), 2u) << printed;
    std::set<int> rejected;
    for (const Json::Value& outlier : outliers) {
      const int id = outlier["pattern_id"].asInt();
      rejected.insert(id);
      ASSERT_TRUE(id >= 0 && id < static_cast<int>(setup.pattern.dots.size())) << id;
      EXPECT_EQ(outlier["x"].asDouble(), setup.pattern.dots[id].x);
      EXPECT_EQ(outlier["y"].asDouble(), setup.pattern.dots[id].y);
      EXPECT_GT(outlier["residual"].asDouble(), params.outlier_error_threshold);
    }
    EXPECT_EQ(rejected, std::set<int>(planted.begin(), planted.end()));
    EXPECT_EQ(channel["dots_decoded"].asInt(), channel["dots_used"].asInt() + 2);
    // Every dot the simulator calls visible is found and identified.
    EXPECT_GE(channel["dots_decoded"].asInt(), truth[c].visibleCount);
    // Simulated photographs: the dots' centres are found to a few hundredths of a camera pixel.
    EXPECT_LT(channel["residual"]["rms"].asDouble(), 0.15);

    const cv::Mat picture = cv::imread(folder + "/residuals_" + name + ".png");
    EXPECT_EQ(picture.cols, 960);
    EXPECT_EQ(picture.rows, ResidualPictureHeight(setup.pattern.width, setup.pattern.height));
  }
  EXPECT_EQ(report["display_size"][0].asInt(), setup.pattern.width);
  EXPECT_NEAR(report["pinhole"]["fx"].asDouble(), setup.eye.focus[0], 1.0);
  EXPECT_NEAR(report["pinhole"]["cx"].asDouble(), setup.eye.pctr[0], 1.0);
  EXPECT_LT(report["inverse_round_trip"]["rms"].asDouble(), 1.0);
  EXPECT_FALSE(cv::imread(folder + "/residual_histogram.png").empty());
}

}  // namespace

}  // namespace tessen
