// /simulatecapture end to end: the capture set it writes, its report, and its failures.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/file_io.h"
#include "base/scoped_temp_dir.h"
#include "calibration/pattern/dot_pattern.h"
#include "run_tessen.h"

using namespace tessen;

namespace fs = std::filesystem;

namespace {

// Root of the examples folder in the source tree; every run below reads the dot pattern and the
// example headset from it, so these tests need those files present.
const fs::path kExamples = fs::path(TESSEN_SOURCE_DIR) / "examples";

// Each test gets its own temporary folder, and every path handed to tessen is absolute, so the
// runs do not depend on the working directory.
class SimulateCaptureCli : public testing::Test {
 protected:
  // SetUp runs before each test and writes the two files that Args names by default; tests that
  // need other parameters write their own files and pass them by name.
  void SetUp() override {
    // A small camera keeps the runs quick; it sees the middle of the example headset's eye.
    Write("camera.json", R"({ "width": 480, "height": 270, "focal_x": 150, "focal_y": 150,
        "center_x": 239.5, "center_y": 134.5,
        "distort": { "type": "DISTORT_POLY3_TANGENT", "coeffs": [ -0.05, 0.01, 0, 0, 0 ] } })");
    Write("params.json", R"({ "dot_brightness_threshold": 20, "eyeball_rotation_estimate": [ 0.01, -0.02, 0.005 ] })");
  }

  // Creates or overwrites `name` under the temporary folder; a name with a folder part such as
  // "capture/notes.png" only works once that folder exists.
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_.Path(name)) << text; }
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  // The arguments, in order, are command, parameters, dot pattern, camera, HMD, eye and capture
  // folder, at indices 0 to 6; tests that want a seed append it as a seventh argument.
  std::vector<std::string> Args(const std::string& folder, const std::string& params = "params.json",
                                const std::string& eye = "left") const {
    return {"/simulatecapture", Path(params), (kExamples / "calibration" / "dot_pattern.json").string(),
            Path("camera.json"), (kExamples / "hmd" / "example_hmd.json").string(), eye, Path(folder)};
  }

  // Only the folder's own entries by file name, without recursing; a set, so the comparison with
  // an expected set ignores the order on disk.
  static std::set<std::string> Files(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }

  // Fourteen names per channel: black frame, all-dots capture and bit captures 0 to 11; three
  // channels give 42, and with dot_pattern.json the full set is 43.
  static std::set<std::string> ChannelFiles(const std::string& c) {
    // 1500 dots: floor(log2 1500) + 2 = 12 bit captures.
    std::set<std::string> names = {"blackframe_" + c + ".png", "darts_" + c + "_all.png"};
    for (int j = 0; j < 12; ++j) names.insert("darts_" + c + "_" + std::to_string(j) + ".png");
    return names;
  }

  ScopedTempDir dir_{"tessen_simulate_cli_"};
};

TEST_F(SimulateCaptureCli, WritesTheCaptureSetAndReportsEachChannel) {
  // No work folder and no timeout, so a hanging run would hang the test.
  const TessenRun run = RunTessen(Args("capture"));
  ASSERT_EQ(run.status, 0) << run.out;
  for (const char* c : {"red", "green", "blue"}) {
    EXPECT_NE(run.out.find(std::string("Simulating channel ") + c + ": "), std::string::npos) << run.out;
  }
  // 1500 is the dot count of the example pattern, the same figure ChannelFiles derives its 12 bit
  // captures from.
  EXPECT_NE(run.out.find(" dots visible of 1500\n"), std::string::npos) << run.out;

  std::set<std::string> expected = {"dot_pattern.json"};
  for (const char* c : {"red", "green", "blue"}) expected.merge(ChannelFiles(c));
  EXPECT_EQ(Files(dir_.path() / "capture"), expected);
  // Each capture is a single 8-bit channel at the 480 x 270 size of camera.json.
  for (const std::string& name : expected) {
    if (name == "dot_pattern.json") continue;
    const cv::Mat image = cv::imread(Path("capture/" + name), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(image.type(), CV_8UC1) << name;
    EXPECT_EQ(image.size(), cv::Size(480, 270)) << name;
  }

  std::string error;
  DotPattern written, example;
  // The copy written beside the captures must hold the example pattern's size and dots unchanged.
  ASSERT_TRUE(readDotPatternJson(written, Path("capture/dot_pattern.json"), &error));
  ASSERT_TRUE(readDotPatternJson(example, (kExamples / "calibration" / "dot_pattern.json").string(), &error));
  EXPECT_EQ(written.width, example.width);
  EXPECT_EQ(written.height, example.height);
  EXPECT_EQ(written.dots, example.dots);

  // The default seed is 1: the same bytes again; another seed gives other noise.
  std::vector<std::string> seedOne = Args("again");
  // The first run gave no seed, so a run with seed 1 must reproduce it byte for byte.
  seedOne.push_back("1");
  ASSERT_EQ(RunTessen(seedOne).status, 0);
  std::vector<std::string> seedTwo = Args("other");
  seedTwo.push_back("2");
  ASSERT_EQ(RunTessen(seedTwo).status, 0);
  // One file of each kind, spread across the three channels.
  for (const char* name : {"blackframe_red.png", "darts_green_all.png", "darts_blue_11.png"}) {
    const std::string first = ReadWholeFile(Path(std::string("capture/") + name));
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, ReadWholeFile(Path(std::string("again/") + name))) << name;
    EXPECT_NE(first, ReadWholeFile(Path(std::string("other/") + name))) << name;
  }
}

// A green-only set over a full one: the earlier red and blue captures go, lest /calibrate read
// them with the new pattern; files not named like captures stay.
TEST_F(SimulateCaptureCli, GreenOnlyWritesGreenOnlyAndReplacesAFullSet) {
  ASSERT_EQ(RunTessen(Args("capture")).status, 0);
  Write("capture/notes.png", "mine");
  Write("capture/darts_red_spare.png", "mine");
  Write("green.json", R"({ "dot_brightness_threshold": 20, "green_only_calibration": true })");
  // A second run into the same folder, with green-only parameters and the other eye.
  const TessenRun run = RunTessen(Args("capture", "green.json", "right"));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.find("Simulating channel red"), std::string::npos);
  EXPECT_NE(run.out.find("Simulating channel green"), std::string::npos);
  // 28 is the red and blue sets, 2 x 14 names; darts_red_spare.png is not among the names
  // ChannelFiles lists, so it is kept, as is notes.png.
  EXPECT_NE(run.out.find("Removed 28 captures of an earlier set ( " + Path("capture") + " ).\n"), std::string::npos)
      << run.out;
  std::set<std::string> expected = ChannelFiles("green");
  expected.insert({"dot_pattern.json", "notes.png", "darts_red_spare.png"});
  EXPECT_EQ(Files(dir_.path() / "capture"), expected);
}

// The "realism" object of the parameters file reaches the captures, and /calibrate reads the
// same file without minding it.
TEST_F(SimulateCaptureCli, RealismOptionsChangeThePhotographs) {
  Write("realistic.json", R"({ "dot_brightness_threshold": 20, "eyeball_rotation_estimate": [ 0.01, -0.02, 0.005 ],
      "realism": { "ambient_light": 20, "hot_pixels": 30, "jpeg_quality": 70 } })");
  // Written with the default params.json, which has no "realism" object, as the baseline.
  const TessenRun plain = RunTessen(Args("plain"));
  ASSERT_EQ(plain.status, 0) << plain.out;
  // Without a "realism" object the report says nothing about realism.
  EXPECT_EQ(plain.out.find("realistic"), std::string::npos) << plain.out;
  const TessenRun run = RunTessen(Args("capture", "realistic.json"));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Photographs made realistic: ambient light 20 (gradient 0), 30 hot pixels, JPEG quality 70.\n"),
            std::string::npos)
      << run.out;
  const cv::Mat lit = cv::imread(Path("capture/darts_green_all.png"), cv::IMREAD_UNCHANGED);
  const cv::Mat dark = cv::imread(Path("capture/blackframe_green.png"), cv::IMREAD_UNCHANGED);
  const cv::Mat plainLit = cv::imread(Path("plain/darts_green_all.png"), cv::IMREAD_UNCHANGED);
  const cv::Mat plainDark = cv::imread(Path("plain/blackframe_green.png"), cv::IMREAD_UNCHANGED);
  ASSERT_EQ(lit.type(), CV_8UC1);
  // The ambient light is in the dot captures, above the black frame, and not in the plain set.
  cv::Mat lifted, plainLifted;
  // Subtracting into CV_32F keeps negative differences that 8-bit subtraction would clip to 0; for
  // example a lit pixel of 25 over a dark pixel of 5 adds 20 to the mean.
  cv::subtract(lit, dark, lifted, cv::noArray(), CV_32F);
  cv::subtract(plainLit, plainDark, plainLifted, cv::noArray(), CV_32F);
  // The realistic set's lift over its black frame exceeds the plain set's by the ambient light of
  // 20, within 1.
  EXPECT_NEAR(cv::mean(lifted)[0] - cv::mean(plainLifted)[0], 20.0, 1.0);

  // The camera argument names a file that is never written, so the run is expected to stop at the
  // camera.
  const TessenRun calibrate = RunTessen({"/calibrate", Path("realistic.json"), Path("capture"), Path("nocamera"),
                                         Path("work"), (kExamples / "hmd" / "example_hmd.json").string(), "left"});
  // It gets past the parameters to the camera, which this test leaves out.
  EXPECT_EQ(calibrate.out.find("calibration param"), std::string::npos) << calibrate.out;
  EXPECT_NE(calibrate.out.find("camera intrinsics"), std::string::npos) << calibrate.out;
}

TEST_F(SimulateCaptureCli, FailuresPrintOneErrorAndWriteNothing) {
  // The left eye's intrinsics have an all-zero middle row, so their determinant is 0.
  Write("singular_hmd.json", R"({ "device": { "eye_target_width_in_pixels": 2160, "eye_target_height_in_pixels": 2160,
      "num_windows": 1, "first_eye": "eEYE_LEFT", "last_eye": "eEYE_RIGHT" },
      "tracking_to_eye_transform": [ { "intrinsics": [ [ 0.85, 0, 0 ], [ 0, 0, 0 ], [ 0, 0, 1 ] ] }, {} ] })");
  Write("broken.json", "{ not json");
  // A plain file, so a capture folder beneath it cannot be created.
  Write("blocker", "a file where the capture folder's parent should be");

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string lastLine;
  };
  std::vector<Case> cases;
  // Starts from the default arguments and replaces the one at `index`, following the order in
  // Args.
  auto with = [&](size_t index, const std::string& value) {
    std::vector<std::string> args = Args("capture");
    args[index] = value;
    return args;
  };
  cases.push_back({"missing parameters", with(1, Path("none.json")),
                   "ERROR:  Could not read calibration parameters ( " + Path("none.json") + " ).\n"});
  cases.push_back({"parameters not JSON", with(1, Path("broken.json")),
                   "ERROR:  Could not read calibration parameters ( " + Path("broken.json") + " ).\n"});
  cases.push_back({"missing pattern", with(2, Path("none.json")),
                   "ERROR:  Could not parse dot pattern JSON file ( " + Path("none.json") +
                       " ).\n    the file does not exist\n"});
  cases.push_back({"missing camera", with(3, Path("none.json")),
                   "ERROR:  Could not read camera intrinsics ( " + Path("none.json") + " ).\n    it does not exist\n"});
  cases.push_back({"camera not JSON", with(3, Path("broken.json")),
                   "ERROR:  Could not parse camera intrinsics( " + Path("broken.json") + " ).\nERROR:  the file is not JSON.\n"});
  cases.push_back({"missing HMD file", with(4, Path("none.json")),
                   "ERROR:  Could not read HMD JSON file ( " + Path("none.json") + " ).\n    file is empty or does not exist\n"});
  cases.push_back({"eye name in capitals", with(5, "Left"), "ERROR:  Eye is not \"left\" or \"right\" ( Left ).\n"});
  cases.push_back({"eye with singular intrinsics", with(4, Path("singular_hmd.json")),
                   "ERROR:  The left eye's intrinsics cannot be inverted ( " + Path("singular_hmd.json") + " ).\n"});
  // A blur_sigma of 25 lies outside the allowed 0 to 20.
  Write("unreal.json", R"({ "realism": { "blur_sigma": 25 } })");
  cases.push_back({"realism out of range", with(1, Path("unreal.json")),
                   "ERROR:  \"realism\".\"blur_sigma\" in calibration params JSON file is 25; it must be 0 to 20 "
                   "camera pixels ( " + Path("unreal.json") + " ).\n"});
  cases.push_back({"folder under a file", with(6, Path("blocker/capture")),
                   "ERROR:  Could not create capture folder ( " + Path("blocker/capture") + " ).\n"});

  for (const Case& c : cases) {
    const TessenRun run = RunTessen(c.args);
    EXPECT_EQ(run.status, 1) << c.what << "\n" << run.out;
    // Checked first because substr would throw when the output is shorter than the expected
    // ending; as an ASSERT it ends the whole test, skipping the remaining cases.
    ASSERT_GE(run.out.size(), c.lastLine.size()) << c.what;
    // Only the end of the output is compared, so whatever is printed before the error may vary.
    EXPECT_EQ(run.out.substr(run.out.size() - c.lastLine.size()), c.lastLine) << c.what << "\n" << run.out;
    // A failed run leaves no capture folder at all, not merely an empty one.
    EXPECT_FALSE(fs::exists(dir_.path() / "capture")) << c.what;
  }
}

}  // namespace
