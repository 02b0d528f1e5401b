// /calibrate's verdict through the binary, on simulated photographs of the bundled example
// headset: a sound capture set is saved, its verdict naming only the display's unseen regions; a
// model too simple for the lens is named as such; a set whose
// dot_pattern.json is another pattern of the same size, or the right one mirrored, or whose dot
// captures are pure noise, is refused with one error in at most 50 lines and leaves the HMD file
// byte for byte as it was. Slow (a full-size capture
// set), so the suite's name puts it under the CTest label "slow".
#include <gtest/gtest.h>
#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/file_io.h"
#include "base/scoped_temp_dir.h"
#include "run_tessen.h"

using namespace tessen;

namespace fs = std::filesystem;

namespace {

int CountLinesStarting(const std::string& text, const std::string& start) {
  int count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) count += line.rfind(start, 0) == 0;
  return count;
}

class SlowCalibrationVerdictCli : public testing::Test {
 protected:
  // The photographs are simulated once for the suite; each test calibrates a copy.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<ScopedTempDir>("tessen_verdict_cli_");
    fs::copy_file(Examples() + "/hmd/example_hmd.json", dir_->Path("headset.json"));
    fs::create_directories(dir_->path() / "camera");
    fs::copy_file(Examples() + "/calibration/camera.json", dir_->path() / "camera" / "camera.json");
    const TessenRun simulated = RunTessen({"/simulatecapture", Params(), Examples() + "/calibration/dot_pattern.json",
                                           Examples() + "/calibration/camera.json", dir_->Path("headset.json"), "right",
                                           dir_->Path("capture")});
    ASSERT_EQ(simulated.status, 0) << simulated.out;
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static std::string Examples() { return std::string(TESSEN_SOURCE_DIR) + "/examples"; }
  static std::string Params() { return Examples() + "/calibration/params.json"; }

  // A copy of the capture set named `name`, and the HMD file to calibrate into.
  std::string CopyCaptures(const std::string& name) {
    const std::string copy = dir_->Path(name);
    fs::copy(dir_->Path("capture"), copy, fs::copy_options::recursive);
    return copy;
  }
  TessenRun Calibrate(const std::string& captures, const std::string& hmd) {
    fs::copy_file(dir_->Path("headset.json"), hmd, fs::copy_options::overwrite_existing);
    before_ = ReadWholeFile(hmd);
    return RunTessen({"/calibrate", Params(), captures, dir_->Path("camera"),
                      dir_->Path("work_" + fs::path(captures).filename().string()), hmd, "right"});
  }
  // A refused run: exit 1, its own error line and the operation's, one of them saying `why`, the
  // HMD file untouched, nothing saved, and a console a person reads at a glance.
  void ExpectRefused(const TessenRun& run, const std::string& hmd, const std::string& why) {
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(ReadWholeFile(hmd), before_);
    EXPECT_EQ(CountLinesStarting(run.out, "ERROR:"), 2) << run.out;
    EXPECT_NE(run.out.find(why), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Saved HMD"), std::string::npos);
    EXPECT_LE(std::count(run.out.begin(), run.out.end(), '\n'), 50) << run.out;
  }

  static std::unique_ptr<ScopedTempDir> dir_;
  std::string before_;
};

std::unique_ptr<ScopedTempDir> SlowCalibrationVerdictCli::dir_;

// The example camera's 16:9 view misses the top and bottom of the square display: the verdict
// names only that.
TEST_F(SlowCalibrationVerdictCli, SoundCapturesAreSavedAndTheUnseenRegionsNamed) {
  const std::string hmd = dir_->Path("good.json");
  const TessenRun run = Calibrate(dir_->Path("capture"), hmd);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("\nCalibration quality: CHECK (the top "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("of the display were never seen: the model is extrapolated there ("), std::string::npos)
      << run.out;
  Json::Value report;
  ASSERT_TRUE(Json::Reader().parse(ReadWholeFile(dir_->Path("work_capture/report/right/calibration_report.json")), report));
  EXPECT_EQ(report["quality"]["reasons"].size(), 1u) << report["quality"];  // no other reason
  EXPECT_NE(ReadWholeFile(hmd), before_);
}

// A model too simple for the lens is named as such, its edge dots stay in the fit, and the file
// is written (the model is the user's choice); the richer types fit as before.
TEST_F(SlowCalibrationVerdictCli, AModelTooSimpleIsNamedAndItsEdgeDotsKept) {
  const struct {
    const char* model;
    bool tooSimple;
  } cases[] = {{"DISTORT_POLY2", true}, {"DISTORT_POLY3", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    std::string params = ReadWholeFile(Params());
    const size_t at = params.find("DISTORT_DPOLY3");
    ASSERT_NE(at, std::string::npos);
    params.replace(at, std::strlen("DISTORT_DPOLY3"), c.model);
    const std::string paramsPath = dir_->Path(std::string("params_") + c.model + ".json");
    ASSERT_TRUE(WriteTextFile(paramsPath, params));
    const std::string hmd = dir_->Path(std::string(c.model) + ".json");
    fs::copy_file(dir_->Path("headset.json"), hmd, fs::copy_options::overwrite_existing);
    const std::string work = dir_->Path(std::string("work_") + c.model);
    const TessenRun run =
        RunTessen({"/calibrate", paramsPath, dir_->Path("capture"), dir_->Path("camera"), work, hmd, "right"});
    EXPECT_EQ(run.status, 0) << run.out;
    Json::Value report;
    ASSERT_TRUE(Json::Reader().parse(ReadWholeFile(work + "/report/right/calibration_report.json"), report));
    EXPECT_TRUE(report["quality"]["hmd_file_saved"].asBool());
    EXPECT_EQ(report["quality"]["verdict"].asString(), "CHECK");
    const std::string first = report["quality"]["reasons"][0].asString();
    const std::string named = std::string("the lens model ") + c.model + " is too simple for this lens (systematic residual ";
    EXPECT_EQ(first.rfind(named, 0) == 0, c.tooSimple) << first;
    if (c.tooSimple) EXPECT_NE(first.find("px): try DISTORT_POLY3, DISTORT_DPOLY3"), std::string::npos) << first;
    EXPECT_EQ(report["quality"]["reasons"].size(), c.tooSimple ? 2u : 1u) << report["quality"];
    for (const char* channel : {"red", "green", "blue"}) {
      EXPECT_EQ(report["channels"][channel]["outliers_rejected"].size(), 0u) << channel;
    }
  }
}

// Another pattern of the same size and dot count: the IDs decode, but to other dots' places,
// and the fit shrinks the display pinhole to a point.
TEST_F(SlowCalibrationVerdictCli, AnotherPatternInTheCaptureFolderIsRefused) {
  const std::string captures = CopyCaptures("other_pattern");
  const TessenRun generated =
      RunTessen({"/generatedotpattern", "2160", "2160", "1500", "40", captures + "/dot_pattern.json"});
  ASSERT_EQ(generated.status, 0) << generated.out;
  const std::string hmd = dir_->Path("other_pattern.json");
  // The neighbour check finds no decoded dot where the others place it: refused before any fit.
  const TessenRun run = Calibrate(captures, hmd);
  ExpectRefused(run, hmd, "is where its decoded neighbours place it");
  EXPECT_NE(run.out.find("The pattern in the capture folder may not be the one that was displayed"),
            std::string::npos);
}

// The right pattern mirrored left/right decodes and is confirmed like the right one, and would fit
// as well with a negative focal length: refused before any fit.
TEST_F(SlowCalibrationVerdictCli, AMirroredPatternIsRefused) {
  const std::string captures = CopyCaptures("mirrored");
  Json::Value pattern;
  ASSERT_TRUE(Json::Reader().parse(ReadWholeFile(captures + "/dot_pattern.json"), pattern));
  const double width = pattern["resolution"][0].asDouble();
  for (Json::Value& dot : pattern["dots"]) dot[0] = width - dot[0].asDouble();
  std::ofstream(captures + "/dot_pattern.json") << Json::StyledWriter().write(pattern);
  const std::string hmd = dir_->Path("mirrored.json");
  const TessenRun run = Calibrate(captures, hmd);
  ExpectRefused(run, hmd, "ERROR:  The dots of the red channel are seen mirrored");
  EXPECT_NE(run.out.find("The pattern in the capture folder may not be the one that was displayed"),
            std::string::npos);
}

// Dot captures of nothing but camera noise (the black frames kept): no dot to decode.
TEST_F(SlowCalibrationVerdictCli, CapturesOfPureNoiseAreRefused) {
  const std::string captures = CopyCaptures("noise");
  cv::RNG rng(5);
  for (const auto& entry : fs::directory_iterator(captures)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("darts_", 0) != 0) continue;
    const cv::Mat like = cv::imread(entry.path().string(), cv::IMREAD_GRAYSCALE);
    cv::Mat noise(like.size(), CV_8U);
    rng.fill(noise, cv::RNG::NORMAL, 20.0, 6.0);
    ASSERT_TRUE(cv::imwrite(entry.path().string(), noise));
  }
  const std::string hmd = dir_->Path("noise.json");
  ExpectRefused(Calibrate(captures, hmd), hmd, "ERROR:  ");
}

}  // namespace
