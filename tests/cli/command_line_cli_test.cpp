// The command line end to end: exact console output and exit status of the built binary.
#include <gtest/gtest.h>

#include <filesystem>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "base/scoped_temp_dir.h"
#include "run_tessen.h"

using namespace tessen;

namespace fs = std::filesystem;

namespace {

// The public usage text, compared byte for byte: UsageError appends it after every usage error,
// and /help prints it between kHelpIntro and kCalibrationUsage, so any change to the program's
// wording must be made here too. It begins with a newline, which leaves a blank line between the
// error line and the heading.
const std::string kUsage =
    "\ntessen usage (public):\n\n"
    "    /predistort <hmd filename> <input image filename> <output image filename> [/donotrotate] [source image "
    "focal length (pixels)] [/withimagepose followed by the Matrix34 values and the image width (meters) [and IPD "
    "(meters) optionally, incompatible with /donotrotate] (e.g. r11 r12 r13 t1 r21 ... r33 t3 img_width [ipd])]\n"
    "\n"
    "Optional:\n"
    "    /bgcolor r g b -- default: 0 0 0)\n"
    "    /bgcolorpixel x y -- read the bg color from a specific pixel)\n"
    "    /interpolation <int> -- default: 1 (linear).  2: cubic.  Passed directly to opencv::remap "
    "InterpolationFlags\n"
    "    /hmdconfig-velmoradefaults -- add velmora defaults to the hmdconfig (if unspecified) like scanout scaling\n"
    "\n"
    "    Terminal / Font handling\n"
    "    /maketerminal\n"
    "    /hmdconfig device_config.json\n"
    "    /hmdconfig-velmoradefaults -- add velmora defaults to the hmdconfig (if unspecified) like scanout scaling\n"
    "    /withimagepose followed by the Matrix34 values and the image width( meters )and IPD( meters ) e.g.r11 r12 "
    "r13 t1 r21 ... r33 t3 img_width ipd \n"
    "Optional:\n"
    "    /terminalsize x y -- (default 80 24)\n"
    "    /terminalfont file.ttf\n"
    "    /terminaloutput terminal.txt \n"
    "    /terminalfontdebug\n"
    "    /terminalfontoutput fontname.vrfont \n"
    "\n"
    "    Layer Composition\n"
    "    /over <fg> <bg> <output>\n";

// What /help says before the public usage text.
const std::string kHelpIntro =
    "tessen pre-distorts pictures for a headset whose lenses bend them, builds a text terminal for the headset, "
    "lays one picture over another, and measures a headset's lens distortion from photographs.\n"
    "The everyday operations come first (\"public\"; their wording is kept as scripts read it, and \"More on the "
    "public switches\" below says it plainly), then calibration, then the rest.\n";

// The rest of /help: the calibration switches and the examples.
const std::string kCalibrationUsage =
    "\n"
    "tessen usage (calibration):\n"
    "\n"
    "    /dotpatterntojson <binary pattern> <json output> [width height]\n"
    "        a binary dot pattern as JSON; give the display's width and height (binary files carry none)\n"
    "    /dotpatterntobinary <json pattern> <binary output>\n"
    "        a JSON dot pattern as a binary one\n"
    "    /generatedotpattern <width> <height> <count> <margin> <json output>\n"
    "        random dots at least <margin> px inside a width x height display, the nearest the centre first\n"
    "    /bitcodeimages <pattern json> <output folder> [dot diameter]\n"
    "        what the display shows for a capture: all dots, then one image per code bit, per eye and colour\n"
    "    /calibrate <params json> <capture folder> <camera folder> <work folder> <hmd json> <left or right>\n"
    "        fits one eye's display pinhole and lens models from the captures into the HMD file; report in the "
    "work folder\n"
    "    /undistort <camera json> <input image> <output image>\n"
    "        straightens a photograph of the eyeball camera\n"
    "    /fovcircles <camera json> <input image> <output image> [angle]\n"
    "        draws the camera lens's field of view (70 to 130 degrees, or the angle given) into a photograph\n"
    "    /addinverses <hmd json>\n"
    "        fits every eye's inverse distortion and saves the HMD file\n"
    "    /comparehmd <hmd a> <hmd b> <left or right> <output png> [measured radius px]\n"
    "        how far two HMD files place one eye's pixels apart: where both measured, then over the display; "
    "heat map\n"
    "    /simulatecapture <params json> <pattern json> <camera json> <hmd json> <left or right> <capture folder> "
    "[seed]\n"
    "        simulated photographs of the display through the HMD file's lens: a capture folder for /calibrate\n"
    "    /simulatephoto <params json> <display image> <camera json> <hmd json> <left or right> <output photo> [seed]\n"
    "        the photograph the eyeball camera would take of one eye's half of any display image through the lens\n"
    "    /validationimage <hmd json> <left or right> <output image> [spacing degrees]\n"
    "        the display image of a grid of dots in viewing direction, placed through the HMD file's models, to "
    "photograph through the lens for /validate\n"
    "    /validate <hmd json> <left or right> <camera json> <photo> <output folder> [spacing degrees]\n"
    "        measures a photograph of /validationimage's grid through the lens: each dot's error in display pixels "
    "and angle, per colour, and a verdict\n"
    "    /calibratecamera <photo folder> <inner corners across> <inner corners down> <square size> <output "
    "camera json> [model]\n"
    "        fits the eyeball camera from checkerboard photographs; the square size (metres) scales only the "
    "board poses, not the intrinsics; model DISTORT_POLY3_TANGENT (default) or DISTORT_POLY2_TANGENT\n"
    "    /simulateboards <camera json> <output folder> [views] [seed]\n"
    "        simulated photographs of a 9 x 6 checkerboard through the camera, default 20 views, seed 1\n"
    "\n"
    "tessen usage (colour, frames, meshes):\n"
    "\n"
    "    /chromatic -- before /predistort: each colour channel through its own lens model\n"
    "    /predistort <hmd> <input folder> <output folder> ... -- every image of the folder\n"
    "    /predistort <hmd> <input video> <output video> ... -- every frame of a video (.mp4, .mkv, .mov, ...); "
    "audio, subtitles, timing and colour flags kept\n"
    "    /videocodec h264|hevc|ffv1 -- before /predistort: the output video's codec (default h264; ffv1 is "
    "lossless)\n"
    "    /videoquality <crf> -- before /predistort: the constant rate factor of h264 and hevc, 0 (best) to 51 "
    "(default 18)\n"
    "    /exportmesh <hmd json> <output json> [columns rows] -- distortion mesh, default 61 61\n"
    "    /quiet -- anywhere before the operation's values: only errors, warnings and results\n"
    "    /verbose -- anywhere before the operation's values: the solvers' tables, every fitted coefficient and "
    "each step's progress too\n"
    "\n"
    "More on the public switches:\n"
    "\n"
    "    /predistort <hmd json> <picture> <output> [/donotrotate] [focal length] -- the picture as the display "
    "must show it so that it looks straight through the lenses; the focal length (pixels) says how large the "
    "picture looks, or /withimagepose places it in space\n"
    "    /bgcolor r g b -- the colour (0 to 255 each; default black) of output pixels that show nothing of the "
    "input\n"
    "    /bgcolorpixel x y -- that colour taken from the input picture's pixel at x, y instead\n"
    "    /interpolation -- 0 nearest, 1 linear (the default), 2 cubic, 4 Lanczos (8 x 8); other values are "
    "refused\n"
    "    /hmdconfig-velmoradefaults -- when the HMD file does not give both eyes a scan-out \"base\", both eyes "
    "get the Velmora headset's scan-out scaling (2160 x 2160 eyes side by side, red source inset 3 px, blue "
    "destination inset 6 px)\n"
    "    /withimagepose r11 r12 r13 t1 r21 r22 r23 t2 r31 r32 r33 t3 width ipd -- where the picture hangs in front "
    "of the eyes: a rotation and a position (metres), the picture's width and the distance between the eyes "
    "(metres)\n"
    "    /maketerminal -- a text terminal for the headset: the font atlas (/terminalfontoutput) and the layout "
    "(/terminaloutput), /terminalsize columns rows (default 80 24)\n"
    "    /over <fg> <bg> <output> -- the foreground picture, centred, laid over the background by its "
    "transparency (alpha)\n"
    "\n"
    "Examples:\n"
    "\n"
    "    tessen /predistort hmd.json picture.png predistorted.png 800\n"
    "    tessen /bgcolor 40 40 40 /predistort hmd.json picture.png predistorted.png /withimagepose 1 0 0 0 0 1 0 "
    "0 0 0 1 -1.5 3 0.064\n"
    "    tessen /maketerminal /hmdconfig hmd.json /withimagepose 1 0 0 0 0 1 0 0 0 0 1 -1 1.0 0.064 "
    "/terminalfont font.ttf /terminalfontoutput terminal.vrfont /terminaloutput terminal.bin\n";

// Builds the exact output of a usage error: "ERROR:" with two spaces, the message, a full stop and
// newline, then the public usage. For example, UsageError("invalid usage") gives "ERROR:  invalid
// usage.\n\ntessen usage (public):..." because kUsage starts with its own newline.
std::string UsageError(const std::string& message) { return "ERROR:  " + message + ".\n" + kUsage; }

// Returns the strings "1" to "count" in order, for example Numbers(3) is {"1", "2", "3"}; a count
// of zero or less gives an empty list. The rows use it to supply exactly N readable numbers after
// /withimagepose, so only how many values there are is under test.
std::vector<std::string> Numbers(int count) {
  std::vector<std::string> v;
  for (int i = 1; i <= count; ++i) v.push_back(std::to_string(i));
  return v;
}

// Gives each test its own fresh temporary folder, which is removed with the fixture when the test
// ends.
class CommandLineCli : public ::testing::Test {
 protected:
  // Runs in the temporary folder, so that nothing lands in the source or build tree.
  TessenRun Run(const std::vector<std::string>& args) { return RunTessen(args, dir_.path().string()); }
  // Relative file names in a row's arguments, such as "out.png", resolve inside this folder
  // because Run passes its path to RunTessen as the working folder.
  ScopedTempDir dir_{"tessen_cli_"};
};

// One row of ExactRuns: the arguments, the whole expected output apart from the banner lines that
// every run prints first, and the expected exit status.
struct Case {
  std::vector<std::string> args;
  std::string out;  // after the banner lines
  int status;
};

// The error for a wrong number of values after /predistort. Two rows share it: one with only the
// three file names, and one with 16 numbers after /withimagepose, which is too many.
const std::string kPredistortCount =
    "/predistort requires hmd config, input image, and output image filename, and either source image focal "
    "length in pixels or /withimagepose followed by the values of the pose matrix and the image width";
// The error when the fourteenth /withimagepose value (the IPD) and /donotrotate are both given. It
// appears whether /donotrotate comes before or after /predistort.
const std::string kIpd = "IPD and /donotrotate are incompatible arguments, you should only one of those (or none)";

// Compares each run's whole output and exit status exactly, so a single changed character in a
// message fails the row.
class ExactRuns : public CommandLineCli {
 protected:
  // Runs every row in turn in the same temporary folder and prints the joined arguments on
  // failure. EXPECT rather than ASSERT keeps one failing row from hiding the rows after it.
  void Expect(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const TessenRun run = Run(c.args);
      EXPECT_EQ(run.out, BannerLines() + c.out) << Joined(c.args);
      EXPECT_EQ(run.status, c.status) << Joined(c.args);
    }
  }
};

// One row for each switch given too few values, plus runs with no operation at all. /v2 alone, or
// /terminalimages given its two values, still leaves no operation to run. With /maketerminal, 13
// numbers fall one short of the 14 /withimagepose needs there. An unknown switch prints its own
// line and then the "invalid usage" error.
TEST_F(ExactRuns, MissingValuesOneRowPerSwitch) {
  Expect({
      {{}, UsageError("no basic operation specified"), 1},
      {{"/v2", "/terminalimages", "a", "b"}, UsageError("no basic operation specified"), 1},
      {{"/over", "a", "b", "c", "/bgcolor", "1", "2"}, UsageError("/bgcolor requires r g b args"), 1},
      {{"/bgcolorpixel", "1"}, UsageError("/bgcolorpixel requires x y args"), 1},
      {{"/interpolation"}, UsageError("/interpolation requires int args"), 1},
      {Concat({"/maketerminal", "/withimagepose"}, Numbers(13)),
       UsageError("/withimagepose requires 12 values for the pose matrix, 1 for the image width, and 1 for IPD"), 1},
      {{"/over", "a", "b"}, UsageError("/over <fg> <bg> <output>"), 1},
      {{"/terminalsize", "100"}, UsageError("/terminalsize requires nx ny"), 1},
      {{"/terminalimages", "u"}, UsageError("/terminalimages requires <undistort> <distort>"), 1},
      {{"/terminalfont"}, UsageError("/terminalfont ttfpath"), 1},
      {{"/hmdconfig"}, UsageError("/hmdconfig device_config.json"), 1},
      {{"/terminaloutput"}, UsageError("/terminaloutput output"), 1},
      {{"/terminalfontoutput"}, UsageError("/terminalfontoutput output.vrfont"), 1},
      {{"/nosuchswitch"}, "ERROR:  Unknown switch ( /nosuchswitch ).\n" + UsageError("invalid usage"), 1},
  });
}

// An operation the public usage text does not show gets its own usage after an error in its
// values: the error, then its form and the line /help prints below that form, then where to
// find the rest. The /help run is the oracle for the line.
TEST_F(CommandLineCli, OperationErrorsShowThatOperationsUsage) {
  // The full /help text, used below to check that each operation's usage repeats /help's
  // description line word for word.
  const std::string help = Run({"/help"}).out;
  const std::string calibrateForm =
      "/calibrate <params json> <capture folder> <camera folder> <work folder> <hmd json> <left or right>";
  // name is the operation in lower case as the usage heading shows it, even when the row spells it
  // "/Comparehmd". An empty message means the form itself is the error message; form is the first
  // line of that operation's usage.
  const struct {
    std::vector<std::string> args;
    std::string name, message, form;
  } cases[] = {
      {{"/dotpatterntojson", "p.bin"}, "/dotpatterntojson", "",
       "/dotpatterntojson <binary pattern> <json output> [width height]"},
      {{"/dotpatterntobinary", "p.json"}, "/dotpatterntobinary", "", "/dotpatterntobinary <json pattern> <binary output>"},
      {{"/generatedotpattern", "1", "2", "3", "4"}, "/generatedotpattern", "",
       "/generatedotpattern <width> <height> <count> <margin> <json output>"},
      {{"/bitcodeimages", "p.json"}, "/bitcodeimages", "", "/bitcodeimages <pattern json> <output folder> [dot diameter]"},
      {{"/calibrate", "p", "cap", "cam", "work", "hmd.json"}, "/calibrate", "", calibrateForm},
      {{"/undistort", "cam.json", "in.png"}, "/undistort", "", "/undistort <camera json> <input image> <output image>"},
      {{"/fovcircles", "cam.json"}, "/fovcircles", "", "/fovcircles <camera json> <input image> <output image> [angle]"},
      {{"/addinverses"}, "/addinverses", "", "/addinverses <hmd json>"},
      {{"/simulatecapture", "p", "pattern", "cam", "hmd", "left"}, "/simulatecapture", "",
       "/simulatecapture <params json> <pattern json> <camera json> <hmd json> <left or right> <capture folder> "
       "[seed]"},
      {{"/exportmesh", "h.json"}, "/exportmesh", "", "/exportmesh <hmd json> <output json> [columns rows]"},
      // Not only a missing value: a bad number in the operation's values, after a public switch.
      {{"/bgcolor", "1", "2", "3", "/Comparehmd", "a", "b", "left", "o.png", "wide"}, "/comparehmd",
       "/comparehmd: 'wide' is not a number",
       "/comparehmd <hmd a> <hmd b> <left or right> <output png> [measured radius px]"},
  };
  for (const auto& c : cases) {
    const TessenRun run = Run(c.args);
    // With no message of its own, the error line is the form, for example "ERROR:  /addinverses
    // <hmd json>.".
    const std::string message = c.message.empty() ? c.form : c.message;
    // The fixed start of the output: banner, error line, blank line, heading "tessen usage
    // (/name):", blank line, then the form indented by four spaces.
    const std::string expectedStart =
        BannerLines() + "ERROR:  " + message + ".\n\ntessen usage (" + c.name + "):\n\n    " + c.form + "\n";
    // ASSERT so that the offsets taken below from expectedStart's length point into output that
    // really starts this way.
    ASSERT_EQ(run.out.substr(0, expectedStart.size()), expectedStart) << Joined(c.args);
    // The description line that follows the form, including its newline: the text from the end of
    // expectedStart up to the next newline.
    const std::string summaryLine = run.out.substr(expectedStart.size(), run.out.find('\n', expectedStart.size()) + 1 - expectedStart.size());
    // In /help, descriptions sit under their form indented by eight spaces, and the operation's
    // usage keeps the same indentation.
    EXPECT_EQ(summaryLine.substr(0, 8), "        ") << Joined(c.args);
    // /help puts /exportmesh's description on the same line as its form ("-- distortion mesh"), so
    // there is no form line followed by a description line to find for it.
    if (c.name != "/exportmesh") {  // /help describes /exportmesh in a line of its own
      // The form line followed directly by this description line must also appear in /help, so the
      // two texts cannot drift apart.
      EXPECT_NE(help.find("    " + c.form + "\n" + summaryLine), std::string::npos) << Joined(c.args);
    }
    // After the description, the output must end with exactly a blank line and the pointer to
    // /help, and nothing else.
    EXPECT_EQ(run.out.substr(expectedStart.size() + summaryLine.size()), "\nEvery operation and switch: tessen /help\n")
        << Joined(c.args);
    EXPECT_EQ(run.status, 1) << Joined(c.args);
  }
}

// Covers what may follow /predistort's three file names. Only the names is too few. Sixteen pose
// numbers are too many, and 12 are short of the width. Fourteen together with /donotrotate on
// either side are refused. A switch placed after the values is refused, and so is a focal length
// that is not a number.
TEST_F(ExactRuns, PredistortTail) {
  Expect({
      {{"/predistort", "h", "in", "out"}, UsageError(kPredistortCount), 1},
      {Concat({"/predistort", "h", "in", "out", "/withimagepose"}, Numbers(16)), UsageError(kPredistortCount), 1},
      {Concat({"/predistort", "h", "in", "out", "/withimagepose"}, Numbers(12)),
       UsageError("/predistort ... /withimagepose requires 12 values for the pose matrix and the image width, and "
                  "optionally the IPD"),
       1},
      {Concat({"/predistort", "h", "in", "out", "/donotrotate", "/withimagepose"}, Numbers(14)), UsageError(kIpd), 1},
      {Concat({"/donotrotate", "/predistort", "h", "in", "out", "/withimagepose"}, Numbers(14)), UsageError(kIpd), 1},
      {{"/predistort", "h", "in", "out", "500", "/bgcolor", "1", "2", "3"},
       "ERROR:  Switch ( /bgcolor ) given after the values of /predistort; switches go before /predistort.\n" +
           UsageError("invalid usage"),
       1},
      {{"/predistort", "h", "in", "out", "far"}, UsageError("/predistort: 'far' is not a number"), 1},
  });
}

// Two operations in one run are refused, and switch names match regardless of case
// ("/Predistort"). /over and /maketerminal are the exception: the later one replaces the earlier
// one. /maketerminal's own checks print a single line with one space after "ERROR:" and no usage.
// A zero image width in the fourteen values gets the same "must specify /withimagepose" as giving
// none.
TEST_F(ExactRuns, ChoiceOfOperation) {
  Expect({
      {{"/over", "a", "b", "c", "/predistort", "h", "in", "out", "500"},
       UsageError("multiple basic operations specified"), 1},
      {{"/undistort", "c", "i", "o", "/Predistort", "h", "in", "out", "500"},
       UsageError("multiple basic operations specified"), 1},
      // /maketerminal's own checks, without the usage text; of /over and /maketerminal the last one wins.
      {{"/over", "a", "b", "c", "/MakeTerminal"}, "ERROR: must specify /hmdconfig\n", 1},
      {{"/maketerminal", "/hmdconfig", "x.json"}, "ERROR: must specify /withimagepose\n", 1},
      {Concat(Concat({"/maketerminal", "/hmdconfig", "x.json", "/withimagepose"}, Numbers(12)), {"0", "0.06"}),
       "ERROR: must specify /withimagepose\n", 1},
      {{"/maketerminal", "/OVER", "a.png", "b.png", "c.png"}, "Failed to load foreground image: a.png\n", 1},
  });
}

// Integer switches say "not an integer", real-valued ones say "not a number". 99999999999 is wider
// than a 32-bit int (at most 2147483647), so it is reported as out of range rather than as
// unreadable.
TEST_F(ExactRuns, NumbersThatCannotBeRead) {
  Expect({
      {{"/bgcolor", "1", "x", "3", "/over", "a", "b", "c"}, UsageError("/bgcolor: 'x' is not an integer"), 1},
      {{"/terminalsize", "99999999999", "1"}, UsageError("/terminalsize: '99999999999' is out of range"), 1},
      {Concat(Concat({"/withimagepose"}, Numbers(12)), {"wide", "0.06"}),
       UsageError("/withimagepose: 'wide' is not a number"), 1},
  });
}

// /help, "--HELP" and "-h" after /v2 all print the intro, the public usage and the rest, and exit
// with 0. This also shows that the help switches match regardless of case.
TEST_F(ExactRuns, HelpPrintsEveryUsageAndSucceeds) {
  Expect({
      {{"/help"}, kHelpIntro + kUsage + kCalibrationUsage, 0},
      {{"--HELP"}, kHelpIntro + kUsage + kCalibrationUsage, 0},
      {{"/v2", "-h"}, kHelpIntro + kUsage + kCalibrationUsage, 0},
  });
}

// These rows name files that do not exist, so each operation, whatever it does, must fail. The
// point is that the scan accepted the arguments and the failure reached the exit status.
TEST_F(CommandLineCli, OperationsRunAndTheirFailuresReachTheExitStatus) {
  // Every input file is missing and every output folder is absent, so each operation must fail
  // once it starts. Together the rows cover the public operations and the calibration ones.
  const std::vector<std::vector<std::string>> cases = {
      {"/predistort", "missing.json", "in.png", "out.png", "500"},
      {"/bgcolor", "1", "2", "3", "/predistort", "missing.json", "in.png", "out.png", "/donotrotate", "500"},
      Concat({"/predistort", "missing.json", "in.png", "out.png", "/withimagepose"}, Numbers(14)),
      Concat(Concat({"/maketerminal", "/hmdconfig", "missing.json", "/terminalsize", "100", "30", "/withimagepose"},
                    Numbers(12)),
             {"1.5", "0.063"}),
      {"/dotpatterntojson", "missing.bin", "no/such/folder/p.json", "640", "480"},
      {"/dotpatterntobinary", "missing.json", "no/such/folder/p.bin"},
      {"/generatedotpattern", "640", "480", "50", "10", "no/such/folder/p.json"},
      {"/bitcodeimages", "missing.json", "bits", "9"},
      {"/calibrate", "missing.json", "cap", "cam", "work", "hmd.json", "left"},
      {"/undistort", "missing.json", "in.png", "out.png"},
      {"/fovcircles", "missing.json", "in.png", "out.png", "90"},
      {"/addinverses", "missing.json"},
      {"/comparehmd", "missing.json", "missing.json", "left", "out.png"},
      {"/over", "missing.png", "bg.png", "out.png"},
  };
  for (const auto& args : cases) {
    const TessenRun run = Run(args);
    // rfind with a start position of 0 tests for a prefix: the output must begin with the banner
    // lines.
    EXPECT_EQ(run.out.rfind(BannerLines(), 0), 0u) << Joined(args);
    // No usage text means the argument scan accepted the row and the failure came from the
    // operation itself.
    EXPECT_EQ(run.out.find("usage"), std::string::npos) << Joined(args) << "\n" << run.out;
    // Something must be printed after the banner, so the failure does not pass silently.
    EXPECT_NE(run.out.size(), BannerLines().size()) << Joined(args) << ": the failure must be reported";
    EXPECT_NE(run.status, 0) << Joined(args);
    // The assertion's own message calls a status of -1 a crash, which must not happen even though
    // the run fails.
    EXPECT_NE(run.status, -1) << Joined(args) << ": must exit, not crash";
  }
}

TEST_F(CommandLineCli, OverWritesTheCompositeOrReportsWhyNot) {
  // In OpenCV's BGR order, Scalar(255, 0, 0) is blue. The foreground is 2 x 2 with four channels
  // and fully opaque alpha; the background is 4 rows by 6 columns of red with three channels.
  ASSERT_TRUE(cv::imwrite(dir_.Path("fg.png"), cv::Mat(2, 2, CV_8UC4, cv::Scalar(255, 0, 0, 255))));
  ASSERT_TRUE(cv::imwrite(dir_.Path("bg.png"), cv::Mat(4, 6, CV_8UC3, cv::Scalar(0, 0, 255))));

  // A successful composite prints nothing after the banner and exits with 0.
  TessenRun run = Run({"/over", "fg.png", "bg.png", "out.png"});
  EXPECT_EQ(run.out, BannerLines());
  EXPECT_EQ(run.status, 0);
  // Centring places the 2 x 2 foreground at x = (6 - 2) / 2 = 2 and y = (4 - 2) / 2 = 1. Its full
  // alpha replaces those four background pixels exactly and leaves the rest red.
  cv::Mat expected(4, 6, CV_8UC3, cv::Scalar(0, 0, 255));
  expected(cv::Rect(2, 1, 2, 2)).setTo(cv::Scalar(255, 0, 0));
  const cv::Mat out = cv::imread(dir_.Path("out.png"), cv::IMREAD_UNCHANGED);
  // The output takes the background's three channels, not the foreground's four.
  ASSERT_EQ(out.type(), CV_8UC3);
  // An infinity-norm distance of 0 means every channel of every pixel matches exactly.
  EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0);

  // An extension the image library cannot write: reported, exit status 1, no file, no crash.
  run = Run({"/over", "fg.png", "bg.png", "out.notanimage"});
  // The file name is accepted but the write fails; the run reports it in one line after the
  // banner.
  EXPECT_EQ(run.out, BannerLines() + "Failed to write output image: out.notanimage\n");
  EXPECT_EQ(run.status, 1);
  // A failed write must leave no partial file behind.
  EXPECT_FALSE(fs::exists(dir_.path() / "out.notanimage"));
}

TEST_F(CommandLineCli, BundledExamplesComposite) {
  // TESSEN_SOURCE_DIR is supplied at build time, so the test reads the shipped example images in
  // place.
  const std::string examples = std::string(TESSEN_SOURCE_DIR) + "/examples/over/";
  const TessenRun run = Run({"/over", examples + "foreground.png", examples + "background.png", "demo.png"});
  EXPECT_EQ(run.out, BannerLines());
  EXPECT_EQ(run.status, 0);
  const cv::Mat background = cv::imread(examples + "background.png", cv::IMREAD_UNCHANGED);
  const cv::Mat out = cv::imread(dir_.Path("demo.png"), cv::IMREAD_UNCHANGED);
  // The shipped images' content is not checked, only that the composite keeps the background's
  // size and channel count.
  EXPECT_EQ(out.size(), background.size());
  EXPECT_EQ(out.channels(), background.channels());
}

}  // namespace
