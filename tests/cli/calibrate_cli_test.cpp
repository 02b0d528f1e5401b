// The calibration walkthrough run through the binary: simulate the bundled example headset's
// photographs, /calibrate one eye and check what the run printed and saved. Slow (a full-size
// capture set), so the suite's name puts it under the CTest label "slow".
#include <gtest/gtest.h>

#include <json/json.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/scoped_temp_dir.h"
#include "run_tessen.h"

using namespace tessen;

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SlowCalibrateCli, SimulatedExampleCalibratesAndSaves) {
  ScopedTempDir dir("tessen_calibrate_cli_");
  const std::string examples = std::string(TESSEN_SOURCE_DIR) + "/examples";
  const std::string hmd = dir.Path("hmd.json");
  fs::copy_file(examples + "/hmd/example_hmd.json", hmd);
  fs::create_directories(dir.path() / "camera");
  fs::copy_file(examples + "/calibration/camera.json", dir.path() / "camera" / "camera.json");

  const TessenRun simulated =
      RunTessen({"/simulatecapture", examples + "/calibration/params.json", examples + "/calibration/dot_pattern.json",
                 examples + "/calibration/camera.json", hmd, "right", dir.Path("capture")});
  ASSERT_EQ(simulated.status, 0) << simulated.out;
  const std::string before = ReadFile(hmd);

  const TessenRun bad = RunTessen({"/calibrate", examples + "/calibration/params.json", dir.Path("capture"),
                                   dir.Path("camera"), dir.Path("work"), hmd, "Right"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("ERROR:  Eye is not \"left\" or \"right\" ( Right ).\nERROR:  CALIBRATION SOLVE FAILED\n"),
            std::string::npos)
      << bad.out;
  EXPECT_EQ(ReadFile(hmd), before);

  const TessenRun run = RunTessen({"/calibrate", examples + "/calibration/params.json", dir.Path("capture"),
                                   dir.Path("camera"), dir.Path("work"), hmd, "right"});
  EXPECT_EQ(run.status, 0) << run.out;
  // After the save, the report's summary, then the end.
  EXPECT_NE(run.out.find("\nSaved HMD calibration file:  " + hmd +
                         "\n\nCalibration report, right eye (residuals in display pixels):\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nReport folder:  " + dir.Path("work") + "/report/right\n\nTESSEN CALIBRATION SOLVE DONE\n"),
            std::string::npos)
      << run.out;
  // A plain run leaves out the solvers' iteration tables and the fitted coefficients, not the fits.
  for (const char* detail : {"cost_change", "    coeffs\n", "Ceres Solver Report"}) {
    EXPECT_EQ(run.out.find(detail), std::string::npos) << detail;
  }
  EXPECT_NE(run.out.find("\nfocus: ( "), std::string::npos);
  EXPECT_NE(run.out.find("\nSolving the blue channel:\nmin, max R2 is:  "), std::string::npos);
  EXPECT_NE(run.out.find("\nCalibration quality: "), std::string::npos);
  EXPECT_TRUE(fs::exists(dir.path() / "work" / "solvepts" / "right" / "solve_pts_blue.txt"));
  EXPECT_TRUE(fs::exists(dir.path() / "work" / "report" / "right" / "calibration_report.json"));

  // The file held the truth the captures were made from: the new model agrees with it where the
  // dots were seen, as the run says, its report records and /comparehmd confirms.
  EXPECT_NE(run.out.find("Change from the previous calibration, where both saw dots (within each file's green r2max: "),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("WARNING:  The new calibration moves"), std::string::npos);
  Json::Value report;
  ASSERT_TRUE(Json::Reader().parse(ReadFile(dir.Path("work") + "/report/right/calibration_report.json"), report));
  for (const char* c : {"red", "green", "blue"}) {
    EXPECT_LT(report["previous_calibration"]["channels"][c]["rms"].asDouble(), 0.05) << c;
  }
  const TessenRun compared =
      RunTessen({"/comparehmd", examples + "/hmd/example_hmd.json", hmd, "right", dir.Path("compare.png")});
  ASSERT_EQ(compared.status, 0) << compared.out;
  double rms[2] = {0, 0};
  const size_t green = compared.out.find("green  |p' - p|  RMS ");
  ASSERT_NE(green, std::string::npos) << compared.out;
  ASSERT_EQ(std::sscanf(compared.out.c_str() + green, "green  |p' - p|  RMS %lf", &rms[0]), 1);
  const size_t wholeGreen = compared.out.find("green  |p' - p|  RMS ", green + 1);
  ASSERT_NE(wholeGreen, std::string::npos);
  ASSERT_EQ(std::sscanf(compared.out.c_str() + wholeGreen, "green  |p' - p|  RMS %lf", &rms[1]), 1);
  EXPECT_LT(rms[0], 0.05) << compared.out;  // the measured area
  EXPECT_GT(rms[1], 1.0) << compared.out;   // the whole display: the corners are extrapolated

  Json::Value saved;
  ASSERT_TRUE(Json::Reader().parse(ReadFile(hmd), saved));
  const Json::Value& right = saved["tracking_to_eye_transform"][1];
  EXPECT_EQ(right["inverse_distortion"]["type"].asString(), "DISTORT_BSPLINE");
  EXPECT_GT(right["undistort_r2_cutoff"].asDouble(), 0.0);

  // /verbose adds the detail back: the solvers' tables and every fitted coefficient.
  const TessenRun verbose = RunTessen({"/verbose", "/calibrate", examples + "/calibration/params.json",
                                       dir.Path("capture"), dir.Path("camera"), dir.Path("work"), hmd, "right"});
  EXPECT_EQ(verbose.status, 0) << verbose.out;
  for (const char* detail : {"cost_change", "    coeffs\n", "Ceres Solver Report"}) {
    EXPECT_NE(verbose.out.find(detail), std::string::npos) << detail;
  }
}

}  // namespace
