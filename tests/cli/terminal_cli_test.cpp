// /maketerminal through the command line: switches, files and exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/scoped_temp_dir.h"
#include "run_tessen.h"
#include "terminal/testing/terminal_test_support.h"

using namespace tessen;

namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder holding hmd.json, written fresh by SetUp, so files one
// test writes are never seen by another.
class TerminalCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 200 x 200 eyes without lens distortion; the 1 m wide screen 1 m ahead fills their middle.
    std::ofstream(path("hmd.json")) << R"({ "device_class": "hmd",
      "device": { "eye_target_width_in_pixels": 200, "eye_target_height_in_pixels": 200, "num_windows": 1,
                  "first_eye": "eEYE_LEFT", "last_eye": "eEYE_RIGHT" },
      "tracking_to_eye_transform": [ {}, {} ] })";
  }
  // Resolves a bare file name inside the fixture's temporary folder; every file the tests read or
  // write goes through it.
  std::string path(const std::string& name) const { return dir_.Path(name); }

  // /maketerminal with the HMD, a pose 1 m ahead (or `pose`), and `extra` switches.
  TessenRun makeTerminal(const std::vector<std::string>& extra,
                         std::vector<std::string> pose = {"1", "0", "0", "0", "0", "1", "0", "0", "0", "0", "1", "-1"}) {
    // The pose goes right after /withimagepose as twelve numbers, three rows of four, followed by
    // "1.0" and "0"; the default has an identity rotation and -1 in the last column.
    std::vector<std::string> args = {"/maketerminal", "/hmdconfig", path("hmd.json"), "/withimagepose"};
    args.insert(args.end(), pose.begin(), pose.end());
    args.push_back("1.0");
    args.push_back("0");
    // Extra switches come after the pose block, so a case's switches never split the numbers that
    // /withimagepose consumes.
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTessen(args);
  }
  ScopedTempDir dir_{"tessen_terminal_cli_"};
};

// With no /terminalsize the terminal is 80 x 24, so 80 * 24 = 1920 cells are reported valid.
TEST_F(TerminalCliTest, WritesAtlasDebugImagesAndLayout) {
  REQUIRE_DEJAVU_SANS_MONO(font);
  const TessenRun run = makeTerminal({"/terminalfont", font, "/terminalfontoutput", path("t.vrfont"),
                                      "/terminaloutput", path("t.bin"), "/terminalfontdebug"});
  EXPECT_EQ(run.status, 0) << run.out;
  // rfind with position 0 only matches at the start, so this checks that the banner and the size
  // line open the output.
  EXPECT_EQ(run.out.rfind(BannerLines() + "Make terminal image 80 x 24 chars\n", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("Wrote vrfont " + path("t.vrfont") + "\n"), std::string::npos);
  EXPECT_NE(run.out.find("Wrote " + path("t.bin") + ". valid: 1920 invalid 0\n"), std::string::npos);
  // The layout's exact size is pinned; the no-font case below must produce the same number of
  // bytes.
  EXPECT_EQ(fs::file_size(path("t.bin")), 53772u);
  EXPECT_GT(fs::file_size(path("t.vrfont")), 2568u);
  EXPECT_TRUE(fs::exists(path("t.vrfont_debug_left.png")));
  EXPECT_TRUE(fs::exists(path("t.vrfont_debug_right.png")));
}

// Each case checks both the exit status and how the output ends, because a failing run still
// prints up to its error.
TEST_F(TerminalCliTest, ExitStatusIsTheOperationsResult) {
  struct Case {
    const char* name;
    std::vector<std::string> extra, pose;
    int status;
    std::string tail;
  } cases[] = {
      {"terminal size", {"/terminalsize", "10", "5", "/terminaloutput", path("t.bin")}, {}, 0,
       "Wrote " + path("t.bin") + ". valid: 50 invalid 0\n"},
      {"pose that is a reflection", {"/terminaloutput", path("t.bin")},
       {"-1", "0", "0", "0", "0", "1", "0", "0", "0", "0", "1", "-1"}, 2,
       "ERROR:  Could not create distortion maps\n"},
      {"font that is no font", {"/terminalfont", path("hmd.json"), "/terminalfontoutput", path("t.vrfont"),
                                "/terminaloutput", path("t.bin")}, {}, 1,
       "Wrote " + path("t.bin") + ". valid: 1920 invalid 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing t.bin before each run means the size check after the loop sees only what the last
    // case wrote.
    fs::remove(path("t.bin"));
    // An empty pose in a case selects the default pose of makeTerminal.
    const TessenRun run = c.pose.empty() ? makeTerminal(c.extra) : makeTerminal(c.extra, c.pose);
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_GE(run.out.size(), c.tail.size());
    // The min keeps substr in range when the output is shorter than the expected tail; the
    // EXPECT_GE above reports that case.
    EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), c.tail.size())), c.tail);
  }
  // The last case failed on its font yet still wrote the full 1920-cell layout, and left no vrfont
  // behind.
  EXPECT_EQ(fs::file_size(path("t.bin")), 53772u) << "the layout is written without the atlas";
  EXPECT_FALSE(fs::exists(path("t.vrfont")));

  // Same switches, but the HMD file does not exist: status 1 and the read error naming the path.
  const TessenRun missing = RunTessen({"/maketerminal", "/hmdconfig", path("none.json"), "/withimagepose", "1", "0",
                                       "0", "0", "0", "1", "0", "0", "0", "0", "1", "-1", "1.0", "0"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("ERROR:  Could not read HMD JSON file ( " + path("none.json") + " ).\n"),
            std::string::npos);
}

}  // namespace
