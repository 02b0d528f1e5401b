// Mistakes that used to give a wrong picture with exit status 0, or an error pointing the wrong
// way: each is refused with its reason (or warned about) and writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "base/scoped_temp_dir.h"
#include "run_tessen.h"

using namespace tessen;

namespace fs = std::filesystem;

namespace {

// Fixture that fills a fresh temporary folder with every input the mistake cases name: an HMD
// file, a 200 x 100 noise image, a folder of two frames, a pattern with a dot outside it,
// calibration parameters that name a camera folder, and a capture folder whose photograph is a
// JPEG beside a valid pattern.
class LoudMistakesCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary stream is destroyed at the end of the statement, so the HMD file is flushed
    // and closed before any run reads it.
    std::ofstream(dir_.Path("hmd.json")) << kTwoSmallEyesHmd;
    ASSERT_TRUE(cv::imwrite(dir_.Path("in.png"), Card(200, 100)));
    // frames holds exactly two images, a.png and b.png; FramesAreNumberedByTheirPlaceInTheInput
    // relies on that count and order.
    fs::create_directory(dir_.Path("frames"));
    ASSERT_TRUE(cv::imwrite(dir_.Path("frames/a.png"), Card(200, 100)));
    ASSERT_TRUE(cv::imwrite(dir_.Path("frames/b.png"), Card(200, 100)));
    // A pattern with a dot beyond its 100 x 80 resolution.
    std::ofstream(dir_.Path("outside.json")) << R"({"resolution": [100, 80], "dots": [[50.5, 40.5], [-1060.5, 3637.5]]})";
    // "camera" names the folder made next, which gets a copy of the example camera, so /calibrate
    // gets past the camera and fails only on the capture folder.
    std::ofstream(dir_.Path("params.json")) << R"({"eyeball_camera": "camera"})";
    fs::create_directory(dir_.Path("camera"));
    fs::copy_file(fs::path(TESSEN_SOURCE_DIR) / "examples/calibration/camera.json", dir_.Path("camera/camera.json"));
    // Photographs saved as JPEG beside a good pattern.
    fs::create_directory(dir_.Path("jpeg_captures"));
    // The pattern is valid, so the only thing wrong in jpeg_captures is the .jpg extension of its
    // one capture.
    std::ofstream(dir_.Path("jpeg_captures/dot_pattern.json")) << R"({"resolution": [100, 80], "dots": [[50.5, 40.5]]})";
    ASSERT_TRUE(cv::imwrite(dir_.Path("jpeg_captures/blackframe_red.jpg"), Card(16, 16)));
  }
  // Colour noise of w x h pixels (cv::Mat takes rows first, so h comes before w); cv::randu draws
  // each channel uniformly from 0 up to, but not including, 255.
  static cv::Mat Card(int w, int h) {
    cv::Mat card(h, w, CV_8UC3);
    cv::randu(card, 0, 255);
    return card;
  }
  // Every run uses the fixture's folder as its working folder, so the relative paths in each case
  // resolve inside it.
  TessenRun Run(const std::vector<std::string>& args) { return RunTessen(args, dir_.path().string()); }
  ScopedTempDir dir_{"tessen_loud_mistakes_cli_"};
};

TEST_F(LoudMistakesCli, EachMistakeExitsOneWithItsReasonAndWritesNothing) {
  // Pose arguments for /withimagepose; the case that uses them expects the image plane to be out
  // of sight.
  const std::vector<std::string> behind = {"/withimagepose", "1", "0", "0", "0", "0", "1", "0", "0",
                                           "0",              "0", "1", "1", "2"};
  struct Case {
    std::vector<std::string> args;
    std::string phrase;       // printed somewhere in the output
    std::string notWritten;   // a path that must not exist afterwards
  };
  // Each case pairs one wrong command line with a fragment of its output; most fragments begin at
  // "ERROR:" and run through the explaining second line, so a refusal that gives a different
  // reason fails the case.
  const Case cases[] = {
      {{"/predistort", "hmd.json", "frames_typo/", "out/", "100"},
       "ERROR:  Could not read input image ( frames_typo/ ).\n    no such file or folder\n", "out"},
      {{"/predistort", "hmd.json", "in.png", "out.png", "100", "900"},
       "ERROR:  invalid usage.\n    \"900\" was not expected: one focal length follows the three file names\n",
       "out.png"},
      {{"/predistort", "hmd.json", "in.png", "no/such/out.png", "100"},
       "ERROR:  Could not write outputimage ( no/such/out.png ).\n    the output folder does not exist ( no/such )\n",
       "no"},
      {{"/predistort", "hmd.json", "in.png", "out.xyz", "100"},
       "ERROR:  Could not write outputimage ( out.xyz ).\n    no image format is known for the extension \".xyz\"\n",
       "out.xyz"},
      {{"/predistort", "hmd.json", "in.png", "out.png", "0"},
       "ERROR:  No pixel of the input is visible ( in.png ).\n    1 of its pixels fill 20000 display pixels", "out.png"},
      {{"/predistort", "hmd.json", "in.png", "out.png", "1"}, "the focal length ( 1 pixels ) is far too small",
       "out.png"},
      {{"/predistort", "hmd.json", "in.png", "out.png", "1e9"},
       "ERROR:  No pixel of the input is visible ( in.png ).\n    the image lies outside the view", "out.png"},
      {Concat({"/predistort", "hmd.json", "in.png", "out.png"}, behind),
       "ERROR:  No pixel of the input is visible ( in.png ).\n    the image plane is out of sight", "out.png"},
      {{"/predistort", "hmd.json", "frames", "out.png", "100"},
       "ERROR:  The output for an input folder must be a folder ( out.png ).\n    it is named like an image file",
       "out.png"},
      {{"/generatedotpattern", "2160", "2160", "4", "5000", "p.json"},
       "ERROR:  A margin of 5000 leaves no room for dots in a pattern of 2160 x 2160 pixels.\n", "p.json"},
      {{"/generatedotpattern", "2160", "2160", "1500", "2000", "p.json"}, "A margin of 2000 leaves no room", "p.json"},
      {{"/bitcodeimages", "outside.json", "bits"},
       "ERROR:  Invalid dot pattern JSON file ( outside.json ).\n    dot 1 at ( -1060.5, 3637.5 ) lies outside the "
       "pattern's resolution of 100 x 80\n",
       "bits"},
      {{"/calibrate", "params.json", "capture_lft", "camera", "work", "hmd.json", "left"},
       "ERROR:  Could not parse dot pattern JSON file ( capture_lft/dot_pattern.json ).\n    the folder does not "
       "exist ( capture_lft )\n",
       "work"},
      {{"/calibrate", "params.json", "jpeg_captures", "camera", "work", "hmd.json", "left"},
       "ERROR:  Could not read input image ( jpeg_captures/blackframe_red.png ).\n    found blackframe_red.jpg "
       "instead: the captures are PNG files named blackframe_<colour>.png",
       "work/solvepts"},
  };
  // The cases share one folder and run in order; since none may write anything, each one starts
  // from the state SetUp left.
  for (const Case& c : cases) {
    const TessenRun run = Run(c.args);
    // Exactly 1, so a crash or any other exit code also fails; the command line and the whole
    // output are printed when it does.
    EXPECT_EQ(run.status, 1) << Joined(c.args) << "\n" << run.out;
    EXPECT_NE(run.out.find(c.phrase), std::string::npos) << Joined(c.args) << "\n" << run.out;
    // A nested output is checked by its topmost new folder ("no" for no/such/out.png,
    // "work/solvepts" for the calibration), so not even a partly created folder may remain.
    EXPECT_FALSE(fs::exists(dir_.Path(c.notWritten))) << Joined(c.args);
  }
}

// Counterpart of the focal-length refusals: at a focal length of 500 the image covers only part of
// the view, yet the run exits 0 and writes out.png, so the "no pixel is visible" checks must not
// catch a small but visible picture.
TEST_F(LoudMistakesCli, AnImageThatFillsLittleOfTheViewIsStillAPicture) {
  const TessenRun run = Run({"/predistort", "hmd.json", "in.png", "out.png", "500"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(fs::exists(dir_.Path("out.png")));
}

TEST_F(LoudMistakesCli, AMisspeltHmdMemberIsNamedWithTheKnownOne) {
  // Two misspelt members, "coefs" and "eye_to_heads", in an otherwise usable HMD file; the run
  // must still exit 0, since they are warnings rather than errors.
  std::ofstream(dir_.Path("typo.json")) << R"({"device_class": "hmd",
      "device": {"eye_target_width_in_pixels": 100, "eye_target_height_in_pixels": 100, "num_windows": 1,
                 "last_eye": "eEYE_RIGHT"},
      "tracking_to_eye_transform": [{"distortion": {"type": "DISTORT_POLY3", "coefs": [0.1]}},
                                    {"eye_to_heads": [[1, 0, 0], [0, 1, 0], [0, 0, 1]]}]})";
  const TessenRun run = Run({"/predistort", "typo.json", "in.png", "out.png", "100"});
  EXPECT_EQ(run.status, 0) << run.out;
  // The block starts at the "Reading HMD configuration" line, so the warnings must come directly
  // after the file is named, in document order, and the second must locate its member by the array
  // index [1].
  EXPECT_NE(run.out.find("Reading HMD configuration from:  typo.json\n"
                         "WARNING:  unknown member \"coefs\" in \"distortion\"; did you mean \"coeffs\"?\n"
                         "WARNING:  unknown member \"eye_to_heads\" in \"tracking_to_eye_transform\"[1]; did you mean "
                         "\"eye_to_head\"?\n"),
            std::string::npos)
      << run.out;
}

TEST_F(LoudMistakesCli, FramesAreNumberedByTheirPlaceInTheInput) {
  const TessenRun run = Run({"/predistort", "hmd.json", "frames", "out", "100"});
  ASSERT_EQ(run.status, 0) << run.out;
  std::istringstream lines(run.out);
  int seen = 0;
  for (std::string line; std::getline(lines, line);) {
    // rfind with a start position of 0 is a starts-with test; every line not beginning with "Frame
    // " is skipped.
    if (line.rfind("Frame ", 0) != 0) continue;
    ++seen;
    // The line that names out/a.png must begin "Frame 1/2 " and any other Frame line "Frame 2/2 ",
    // so the number is the frame's place in the input out of the frame count.
    const bool first = line.find("out/a.png") != std::string::npos;
    EXPECT_EQ(line.rfind(first ? "Frame 1/2 " : "Frame 2/2 ", 0), 0u) << line;
  }
  // Exactly two Frame lines, one for each input frame: none skipped and none reported twice.
  EXPECT_EQ(seen, 2);
}

}  // namespace
