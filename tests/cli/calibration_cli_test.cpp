// End-to-end runs of the dot-pattern switches: generate, convert both ways, render bit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/scoped_temp_dir.h"
#include "calibration/pattern/dot_pattern.h"
#include "base/file_io.h"
#include "run_tessen.h"

using namespace tessen;

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary folder, and Path names files inside it, so the paths handed to
// the binary and the paths the test reads back always point at the same files.
class CalibrationCli : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }
  // Reads the whole file in binary mode, so two binary patterns can be compared byte for byte; a
  // file that cannot be opened yields an empty string rather than a failure.
  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  ScopedTempDir dir_{"tessen_calibration_cli_"};
};

TEST_F(CalibrationCli, GenerateConvertAndRenderAPattern) {
  // The progress of the search is shown only when asked for; the same pattern either way.
  const TessenRun verbose =
      RunTessen({"/verbose", "/GenerateDotPattern", "100", "80", "5", "10", Path("p.json")});
  // With /verbose, the search prints one "found N points" line for each dot placed, here five for
  // a request of five dots.
  EXPECT_EQ(verbose.status, 0);
  EXPECT_EQ(verbose.out, BannerLines() + "found 1 points\nfound 2 points\nfound 3 points\nfound 4 points\n"
                                         "found 5 points\n");
  const std::string verboseFile = ReadWholeFile(Path("p.json"));
  // Running again without /verbose must write the very same file, so verbosity changes only the
  // console and the generator gives the same pattern for the same arguments.
  const TessenRun generated = RunTessen({"/GenerateDotPattern", "100", "80", "5", "10", Path("p.json")});
  EXPECT_EQ(generated.status, 0);
  EXPECT_EQ(generated.out, BannerLines());
  EXPECT_EQ(ReadWholeFile(Path("p.json")), verboseFile);
  std::string error;
  DotPattern pattern;
  ASSERT_TRUE(readDotPatternJson(pattern, Path("p.json"), &error));
  EXPECT_EQ(pattern.width, 100);
  EXPECT_EQ(pattern.height, 80);
  // These exact places pin the generator's output: any change to its search order or random source
  // changes them, and this check then fails.
  EXPECT_EQ(pattern.dots, (std::vector<cv::Point2d>{{48.5, 53.5}, {71.5, 20.5}, {14.5, 11.5}, {87.5, 69.5},
                                                    {10.5, 67.5}}));

  const TessenRun toBinary = RunTessen({"/dotpatterntobinary", Path("p.json"), Path("p.bin")});
  EXPECT_EQ(toBinary.status, 0);
  EXPECT_EQ(toBinary.out, BannerLines());
  // The binary form is a 4-byte lead plus 16 bytes per dot, the size of one cv::Point2d; 5 dots
  // give 84 bytes.
  EXPECT_EQ(fs::file_size(Path("p.bin")), 4u + 5 * 16);

  // The width and height are passed again because the binary form carries no size; the next test
  // shows what happens without them.
  const TessenRun toJson = RunTessen({"/dotpatterntojson", Path("p.bin"), Path("back.json"), "100", "80"});
  EXPECT_EQ(toJson.status, 0);
  DotPattern back;
  ASSERT_TRUE(readDotPatternJson(back, Path("back.json"), &error));
  EXPECT_EQ(back.width, 100);
  EXPECT_EQ(back.dots, pattern.dots);

  const TessenRun images = RunTessen({"/bitcodeimages", Path("p.json"), Path("images"), "3"});
  EXPECT_EQ(images.status, 0);
  std::string progress = "Wrote the black image ( " + Path("images") + "/bb_black.png ).\n";
  // The expected progress order is the black image first, then channels in the outer loop and eyes
  // in the inner, so the binary's write order must match this nesting.
  for (const char* channel : {"red", "green", "blue"})
    for (const char* eye : {"left", "right"})
      progress += std::string("Wrote 5 bit code dot images of the ") + eye + " eye, " + channel + " channel ( " +
                  Path("images") + "/" + eye + " ).\n";
  EXPECT_EQ(images.out, BannerLines() + progress);
  for (const char* eye : {"left", "right"}) {
    // B = 3 for five dots: "_all" and "_0" to "_3" for each of the three channels.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "images" / eye), fs::directory_iterator()), 15);
    EXPECT_TRUE(fs::exists(dir_.path() / "images" / eye / "bb_darts_blue_3.png"));
  }
}

// Without a size the JSON form gets "resolution" [0, 0] and a warning: it converts back, byte for
// byte, and the readers that draw or calibrate refuse it until it is converted with one.
TEST_F(CalibrationCli, BinaryWithoutItsSizeBecomesJsonWithAWarning) {
  // The switch is spelled in lower case here and mixed case in the first test, and both runs
  // succeed. The arguments ask for a 40 x 40 pattern of 3 dots with margin 0.
  ASSERT_EQ(RunTessen({"/generatedotpattern", "40", "40", "3", "0", Path("p.json")}).status, 0);
  ASSERT_EQ(RunTessen({"/dotpatterntobinary", Path("p.json"), Path("p.bin")}).status, 0);
  // No width or height follows the two paths, which is what triggers the warning and the [0, 0]
  // resolution.
  const TessenRun sizeless = RunTessen({"/dotpatterntojson", Path("p.bin"), Path("back.json")});
  EXPECT_EQ(sizeless.status, 0);
  EXPECT_EQ(sizeless.out, BannerLines() + "WARNING:  The dot pattern has no size: its \"resolution\" is written as "
                                          "[0, 0] ( " + Path("back.json") + " ); /bitcodeimages, /calibrate and "
                                          "/simulatecapture need the display's, /dotpatterntojson <binary pattern> "
                                          "<json output> <width> <height>.\n");
  std::string error;
  DotPattern original, back;
  ASSERT_TRUE(readDotPatternJson(original, Path("p.json"), &error)) << error;
  ASSERT_TRUE(readDotPatternJson(back, Path("back.json"), &error)) << error;
  EXPECT_EQ(back.width, 0);
  EXPECT_EQ(back.height, 0);
  EXPECT_EQ(back.dots, original.dots);
  // The sizeless JSON goes back to binary and must equal the first binary exactly, so losing the
  // size loses nothing the binary form holds.
  ASSERT_EQ(RunTessen({"/dotpatterntobinary", Path("back.json"), Path("again.bin")}).status, 0);
  EXPECT_EQ(ReadBytes(Path("again.bin")), ReadBytes(Path("p.bin")));

  const TessenRun images = RunTessen({"/bitcodeimages", Path("back.json"), Path("images")});
  EXPECT_EQ(images.status, 1);
  EXPECT_EQ(images.out, BannerLines() + "ERROR:  The dot pattern has no size ( " + Path("back.json") +
                            " ).\n    its \"resolution\" is [0, 0], as /dotpatterntojson writes a binary pattern "
                            "given no size: convert it again with the display's width and height\n");
  // The refusal comes before anything is written: not even the output folder is created.
  EXPECT_FALSE(fs::exists(Path("images")));

  // Converting the same binary again, now with a size, restores 40 x 40 and the same dots.
  EXPECT_EQ(RunTessen({"/dotpatterntojson", Path("p.bin"), Path("sized.json"), "40", "40"}).status, 0);
  ASSERT_TRUE(readDotPatternJson(back, Path("sized.json"), &error)) << error;
  EXPECT_EQ(back.width, 40);
  EXPECT_EQ(back.height, 40);
  EXPECT_EQ(back.dots, original.dots);
}

TEST_F(CalibrationCli, FailuresExitWithOneAndWriteNothing) {
  // The resolution is valid, but the dot list is empty; /dotpatterntobinary refuses it as invalid.
  std::ofstream(Path("empty.json")) << "{ \"resolution\": [10, 10], \"dots\": [] }";
  struct Case {
    std::vector<std::string> args;
    std::string message;
    // notWritten names the output that must not exist after the failed run, whether a file or a
    // folder.
    std::string notWritten;
  };
  const Case cases[] = {
      {{"/generatedotpattern", "10", "10", "101", "0", Path("g.json")},
       "ERROR:  Cannot place 101 dots: the 100 pixels inside the margins hold at most 6 (one per 16 pixels).\n",
       "g.json"},
      {{"/dotpatterntojson", Path("missing.bin"), Path("m.json")},
       "ERROR:  Could not open dot pattern file ( " + Path("missing.bin") + " ).\n", "m.json"},
      {{"/dotpatterntobinary", Path("empty.json"), Path("e.bin")},
       "ERROR:  Invalid dot pattern JSON file ( " + Path("empty.json") + " ).\n", "e.bin"},
      {{"/bitcodeimages", Path("missing.json"), Path("images")},
       "ERROR:  Could not parse dot pattern JSON file ( " + Path("missing.json") + " ).\n    the file does not exist\n",
       "images"},
      {{"/calibrate", Path("missing.json"), Path("cap"), Path("cam"), Path("work"), Path("hmd.json"), "left"},
       "ERROR:  Could not parse calibration params JSON file " + Path("missing.json") +
           ".\nERROR:  Could not read calibration parameters ( " + Path("missing.json") + " ).\n",
       "work"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const TessenRun run = RunTessen(c.args);
    EXPECT_EQ(run.status, 1);
    // The console must hold the banner and exactly the one message, with no partial progress
    // before it.
    EXPECT_EQ(run.out, BannerLines() + c.message);
    EXPECT_FALSE(fs::exists(Path(c.notWritten)));
  }
}

}  // namespace
