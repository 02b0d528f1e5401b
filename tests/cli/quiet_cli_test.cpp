// /quiet end to end: every error line survives it, whatever its words, and the progress after an
// error stays out; without /quiet the console is as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "base/scoped_temp_dir.h"
#include "run_tessen.h"

using namespace tessen;

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// `line` is `want`, or begins with it less its "..." ending.
bool Matches(const std::string& line, const std::string& want) {
  if (want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0)
    return line.rfind(want.substr(0, want.size() - 3), 0) == 0;
  return line == want;
}

class QuietCli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_.Path("hmd.json")) << kTwoSmallEyesHmd;
    ASSERT_TRUE(cv::imwrite(dir_.Path("bg.png"), cv::Mat(20, 20, CV_8UC3, cv::Scalar(1, 2, 3))));
    ASSERT_TRUE(cv::imwrite(dir_.Path("rgb.png"), cv::Mat(10, 10, CV_8UC3, cv::Scalar(1, 2, 3))));
    ASSERT_TRUE(cv::imwrite(dir_.Path("rgba.png"), cv::Mat(10, 10, CV_8UC4, cv::Scalar(1, 2, 3, 4))));
    // A photo folder whose one picture shows no board.
    fs::create_directory(dir_.Path("blank"));
    ASSERT_TRUE(cv::imwrite(dir_.Path("blank/grey.png"), cv::Mat(60, 80, CV_8UC1, cv::Scalar(128))));
    // Frames whose first is no image: the frames after it print progress.
    fs::create_directory(dir_.Path("frames"));
    std::ofstream(dir_.Path("frames/a.png")) << "not a picture";
    for (const char* name : {"frames/b.png", "frames/c.png", "frames/d.png"})
      ASSERT_TRUE(cv::imwrite(dir_.Path(name), cv::Mat(50, 100, CV_8UC3, cv::Scalar(1, 2, 3))));
  }

  TessenRun Run(const std::vector<std::string>& args) { return RunTessen(args, dir_.path().string()); }

  ScopedTempDir dir_{"tessen_quiet_cli_"};
};

TEST_F(QuietCli, ErrorsSurviveAndProgressAfterThemStaysOut) {
  const std::vector<std::string> terminal = {"/maketerminal", "/hmdconfig", "hmd.json", "/withimagepose", "1", "0",
                                             "0", "0", "0", "1", "0", "0", "0", "0", "1", "-1", "1.0", "0"};
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    // The whole quiet output, line by line; a line ending in "..." stands for any line it begins
    // (the timings differ from run to run).
    std::vector<std::string> quiet;
  };
  const std::vector<Case> cases = {
      {"foreground missing", {"/over", "nofg.png", "bg.png", "o.png"}, 1,
       {"Failed to load foreground image: nofg.png"}},
      {"foreground without alpha", {"/over", "rgb.png", "bg.png", "o.png"}, 1,
       {"Foreground must be RGBA (4 channels), got 3"}},
      {"background missing", {"/over", "rgba.png", "nobg.png", "o.png"}, 1,
       {"Failed to load background image: nobg.png"}},
      {"terminal file in a missing folder", Concat(terminal, {"/terminaloutput", "nowhere/t.bin"}), 1,
       {"Error. Could not output terminal file"}},
      {"photographs without a board", {"/calibratecamera", "blank", "9", "6", "0.03", "camera.json"}, 1,
       {"  grey.png: no board of 9 x 6 inner corners found",
        "ERROR:  No image shows a board of 9 x 6 inner corners ( blank ); the numbers count the inner corners, "
        "where four squares meet, across and then down."}},
      {"folder with a bad frame", {"/predistort", "hmd.json", "frames", "out", "100"}, 1,
       {"ERROR:  Frame 1/4 skipped: could not read input image ( frames/a.png )...",
        "Pre-distorted 3 of 4 frames in ..."}},
      {"a result", {"/predistort", "hmd.json", "bg.png", "out.png", "100"}, 0, {"Wrote outputimage ( out.png )."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_.Path("out"));
    const TessenRun plain = Run(c.args);
    const TessenRun quiet = Run(Concat({"/quiet"}, c.args));
    EXPECT_EQ(plain.status, c.status) << plain.out;
    EXPECT_EQ(quiet.status, c.status) << quiet.out;
    EXPECT_EQ(plain.out.find('\x1e'), std::string::npos) << plain.out;
    const std::vector<std::string> got = Lines(quiet.out);
    EXPECT_EQ(got.size(), c.quiet.size()) << quiet.out;
    if (got.size() != c.quiet.size()) continue;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(Matches(got[i], c.quiet[i])) << got[i];
    // What the quiet run printed is the plain run's own lines, in their order.
    const std::vector<std::string> all = Lines(plain.out);
    size_t at = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      while (at < all.size() && !Matches(all[at], c.quiet[i])) ++at;
      EXPECT_LT(at, all.size()) << "not printed by the plain run: " << got[i] << "\n" << plain.out;
      ++at;
    }
  }
  // The plain console, byte for byte.
  EXPECT_EQ(Run({"/over", "nofg.png", "bg.png", "o.png"}).out,
            BannerLines() + "Failed to load foreground image: nofg.png\n");
}

}  // namespace
