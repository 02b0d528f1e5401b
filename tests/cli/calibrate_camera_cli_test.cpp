// /simulateboards and /calibratecamera end to end: boards rendered through a known camera are
// calibrated into a camera file that the rest of the program loads; refusals write nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sys/stat.h>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "base/scoped_temp_dir.h"
#include "base/testing/headless_browser.h"
#include "calibration/camera/camera_calibration.h"
#include "calibration/camera/camera_loading.h"
#include "run_tessen.h"

using namespace tessen;

namespace fs = std::filesystem;

namespace {

// A 640 x 400 wide-angle camera with strong barrel distortion.
constexpr const char* kCamera = R"({
  "interface": "small test camera", "width": 640, "height": 400,
  "focal_x": 330, "focal_y": 331, "center_x": 322.4, "center_y": 197.3,
  "distort": {"type": "DISTORT_POLY3_TANGENT", "coeffs": [-0.2, 0.05, 0.0006, -0.0004, -0.004]}})";

// The suite shares one temporary folder and one /simulateboards run made in SetUpTestSuite. Each
// test first asserts that this run succeeded. Tests then add their own subfolders and outputs to
// the shared folder, so their names must not collide.
class CalibrateCameraCli : public testing::Test {
 protected:
  // One set of boards for the whole suite: rendering is the slow part.
  static void SetUpTestSuite() {
    dir_ = new ScopedTempDir("tessen_calibrate_camera_cli_");
    std::ofstream(dir_->Path("camera.json")) << kCamera;
    // Eight views with seed 3 go into "boards"; the run's working directory is the temporary
    // folder, so every relative path in the tests resolves there.
    simulate_ = new TessenRun(RunTessen({"/simulateboards", "camera.json", "boards", "8", "3"}, Dir()));
  }
  static void TearDownTestSuite() {
    delete simulate_;
    // simulate_ is deleted before dir_, the reverse of their creation.
    delete dir_;
  }
  static std::string Dir() { return dir_->path().string(); }
  static std::string Path(const std::string& name) { return dir_->Path(name); }
  static TessenRun Run(const std::vector<std::string>& args) { return RunTessen(args, Dir()); }

  // Raw pointers owned by the suite: set in SetUpTestSuite, deleted in TearDownTestSuite, null
  // outside those.
  static ScopedTempDir* dir_;
  static TessenRun* simulate_;
};
ScopedTempDir* CalibrateCameraCli::dir_ = nullptr;
TessenRun* CalibrateCameraCli::simulate_ = nullptr;

TEST_F(CalibrateCameraCli, SimulatedBoardsAreWrittenAndNamed) {
  ASSERT_EQ(simulate_->status, 0) << simulate_->out;
  // The printed board (9 x 6 inner corners, 0.030 m squares) is the one the suggested
  // /calibratecamera command repeats.
  EXPECT_EQ(simulate_->out,
            BannerLines() + "Reading camera intrinsics from:  camera.json\n" +
                "Rendering 8 views of a 9 x 6 inner-corner checkerboard (squares 0.030 m) through the 640 x 400 "
                "camera, seed 3\n" +
                "Wrote 8 board photographs ( boards ): board_00.png ... board_07.png\n" +
                "Calibrate with:  /calibratecamera boards 9 6 0.03 <output camera json>\n");
  // The name "board_0" plus one digit covers views 0 to 9; eight are written here.
  for (int v = 0; v < 8; ++v) {
    const cv::Mat image = cv::imread(Path("boards/board_0" + std::to_string(v) + ".png"), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(image.size(), cv::Size(640, 400));
    EXPECT_EQ(image.type(), CV_8UC1);
  }
}

TEST_F(CalibrateCameraCli, CalibratesTheBoardsIntoACameraFileThatLoadsAndUndistorts) {
  ASSERT_EQ(simulate_->status, 0) << simulate_->out;
  // Copies go into "mixed" so the distractors added below never touch "boards", which the other
  // tests read.
  fs::create_directory(Path("mixed"));
  for (const auto& entry : fs::directory_iterator(Path("boards")))
    fs::copy_file(entry.path(), Path("mixed") + "/" + entry.path().filename().string());
  // A photograph without the board is named and skipped; a text file is no image at all.
  cv::Mat noise(400, 640, CV_8UC1);
  // Uniform random grey levels in every pixel show no board.
  cv::randu(noise, 0, 256);
  ASSERT_TRUE(cv::imwrite(Path("mixed/a_blurred_one.png"), noise));
  std::ofstream(Path("mixed/notes.txt")) << "board photographs, 2026\n";
  // A board photograph of another camera's size, first by name: the others still decide.
  cv::Mat small;
  cv::resize(cv::imread(Path("boards/board_03.png"), cv::IMREAD_GRAYSCALE), small, cv::Size(480, 300), 0, 0,
             cv::INTER_AREA);
  ASSERT_TRUE(cv::imwrite(Path("mixed/0_other_camera.png"), small));

  const TessenRun run = Run({"/calibratecamera", "mixed", "9", "6", "0.025", "fitted.json"});
  ASSERT_EQ(run.status, 0) << run.out;
  // The 10 images are the eight boards, the noise picture and the small copy; notes.txt is not
  // counted as an image.
  EXPECT_NE(run.out.find("Finding the 9 x 6 inner corners of the board in 10 images ( mixed )\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  0_other_camera.png       skipped: it is 480 x 300 pixels, the other photographs 640 x 400\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  a_blurred_one.png        skipped: no board of 9 x 6 inner corners found\n"),
            std::string::npos)
      << run.out;
  // 54 corners is 9 x 6, every inner corner of the board.
  EXPECT_NE(run.out.find("  board_00.png             54 corners, RMS 0.0"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Overall RMS reprojection error: 0.0"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Lens model:       DISTORT_POLY3_TANGENT  k1 -0.2"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Verdict: good: RMS 0.0"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Wrote corner coverage ( fitted_coverage.png )\n"), std::string::npos) << run.out;

  CameraIntrinsics camera;
  std::string error;
  ASSERT_TRUE(LoadCameraIntrinsics(Path("fitted.json"), camera, &error)) << error;
  EXPECT_EQ(camera.width, 640);
  EXPECT_EQ(camera.height, 400);
  // The fitted focal length must be within 2 pixels of the simulated 330, and k1 within 0.01 of
  // -0.2.
  EXPECT_NEAR(camera.focal_x, 330.0, 2.0);
  EXPECT_NEAR(camera.distort.coeffs[0], -0.2, 0.01);
  // The coverage picture has the size that LayOutCornerCoverage lays out for a 640 x 400 camera.
  EXPECT_EQ(cv::imread(Path("fitted_coverage.png")).size(), LayOutCornerCoverage(cv::Size(640, 400)).picture);

  // /undistort reads the fitted file, which shows that it loads as a camera in other commands.
  const TessenRun undistort = Run({"/undistort", "fitted.json", "boards/board_00.png", "straight.png"});
  EXPECT_EQ(undistort.status, 0) << undistort.out;
  EXPECT_TRUE(fs::exists(Path("straight.png")));
}

TEST_F(CalibrateCameraCli, TheTwoTermModelIsChosenByName) {
  ASSERT_EQ(simulate_->status, 0) << simulate_->out;
  // The model is named in lower case and written into the file in capitals.
  const TessenRun run = Run({"/calibratecamera", "boards", "9", "6", "0.03", "poly2.json", "distort_poly2_tangent"});
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string text((std::istreambuf_iterator<char>(std::ifstream(Path("poly2.json")).rdbuf())),
                         std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\"type\" : \"DISTORT_POLY2_TANGENT\""), std::string::npos) << text;
}

TEST_F(CalibrateCameraCli, RefusalsPrintOneErrorAndWriteNothing) {
  ASSERT_EQ(simulate_->status, 0) << simulate_->out;
  fs::create_directory(Path("empty"));
  fs::create_directory(Path("two"));
  fs::copy_file(Path("boards/board_00.png"), Path("two/board_00.png"));
  fs::copy_file(Path("boards/board_01.png"), Path("two/board_01.png"));
  // One photograph six times over: its fit has a tiny RMS and a wrong camera.
  fs::create_directory(Path("copies"));
  // Six identical copies of one view, which the fit must refuse.
  for (int k = 0; k < 6; ++k) fs::copy_file(Path("boards/board_02.png"), Path("copies/copy_" + std::to_string(k) + ".png"));

  struct Case {
    const char* what;
    std::vector<std::string> args;  // after the switch, without the output (always "out.json")
    std::string error;              // the error line printed
    bool usage;                     // the usage text follows it
  };
  // Folder and fit problems print only their error; argument errors (usage true) are followed by
  // the usage text.
  const std::vector<Case> cases = {
      {"empty folder", {"empty", "9", "6", "0.03"}, "ERROR:  No images in the photo folder ( empty ).", false},
      {"missing folder", {"nowhere", "9", "6", "0.03"}, "ERROR:  Photo folder not found ( nowhere ).", false},
      {"board size matching no image",
       {"boards", "8", "6", "0.03"},
       "ERROR:  No image shows a board of 8 x 6 inner corners ( boards ); the numbers count the inner corners, where "
       "four squares meet, across and then down.",
       false},
      {"fewer than three views", {"two", "9", "6", "0.03"}, "ERROR:  2 usable views of the board; at least 3 are needed.",
       false},
      {"copies of one photograph",
       {"copies", "9", "6", "0.03"},
       "ERROR:  The 6 views cannot determine the camera: the board's planes differ by only 0.0 degrees (at least 5 "
       "needed); add photographs with the board tilted 20 to 45 degrees, in different directions; no file written.",
       false},
      {"unknown model",
       {"boards", "9", "6", "0.03", "DISTORT_POLY3"},
       "ERROR:  Unknown camera lens model 'DISTORT_POLY3' (DISTORT_POLY3_TANGENT or DISTORT_POLY2_TANGENT).", false},
      {"corners not a number", {"boards", "nine", "6", "0.03"}, "ERROR:  /calibratecamera: 'nine' is not an integer.",
       true},
      {"zero corners",
       {"boards", "9", "0", "0.03"},
       "ERROR:  /calibratecamera: the board needs at least 3 inner corners across and down.", true},
      {"negative corners",
       {"boards", "-9", "6", "0.03"},
       "ERROR:  /calibratecamera: the board needs at least 3 inner corners across and down.", true},
      {"square size not a number",
       {"boards", "9", "6", "big"},
       "ERROR:  /calibratecamera: 'big' is not a number.", true},
      {"zero square size",
       {"boards", "9", "6", "0"},
       "ERROR:  /calibratecamera: the square size must be a positive number of metres.", true},
      {"negative square size",
       {"boards", "9", "6", "-0.03"},
       "ERROR:  /calibratecamera: the square size must be a positive number of metres.", true},
  };
  for (const Case& c : cases) {
    // The output goes after the square size, before any model.
    std::vector<std::string> args = Concat({"/calibratecamera"}, c.args);
    // Index 5 falls after the switch, folder, two counts and square size: {"boards", "9", "6",
    // "0.03", "DISTORT_POLY3"} becomes ... "0.03", "out.json", "DISTORT_POLY3".
    args.insert(args.begin() + 5, "out.json");
    const TessenRun run = Run(args);
    EXPECT_EQ(run.status, 1) << c.what << "\n" << run.out;
    const size_t at = run.out.find(c.error + "\n");
    ASSERT_NE(at, std::string::npos) << c.what << "\n" << run.out;
    if (!c.usage) {
      // Without usage, the error must be the last line: its position plus its length plus the
      // newline equals the output's size.
      EXPECT_EQ(at + c.error.size() + 1, run.out.size()) << c.what << ": the error is the last line\n" << run.out;
    }
    size_t errors = 0;
    // Counts every "ERROR:" by searching again one character past each match; exactly one is
    // allowed.
    for (size_t p = run.out.find("ERROR:"); p != std::string::npos; p = run.out.find("ERROR:", p + 1)) ++errors;
    EXPECT_EQ(errors, 1u) << c.what << "\n" << run.out;
    // A refusal leaves neither the camera file nor its coverage picture behind.
    EXPECT_FALSE(fs::exists(Path("out.json"))) << c.what;
    EXPECT_FALSE(fs::exists(Path("out_coverage.png"))) << c.what;
  }
}

// /quiet keeps what explains a refusal: each photograph's line, the skipped one's reason with it.
TEST_F(CalibrateCameraCli, QuietKeepsTheViewsThatExplainARefusal) {
  ASSERT_EQ(simulate_->status, 0) << simulate_->out;
  fs::create_directory(Path("few"));
  fs::copy_file(Path("boards/board_00.png"), Path("few/board_00.png"));
  fs::copy_file(Path("boards/board_01.png"), Path("few/board_01.png"));
  // A flat grey picture shows no board, so corners are found in only 2 of the 3 images.
  ASSERT_TRUE(cv::imwrite(Path("few/blank.png"), cv::Mat(400, 640, CV_8UC1, cv::Scalar(128))));
  const std::vector<std::string> args = {"/calibratecamera", "few", "9", "6", "0.03", "few.json"};
  const TessenRun plain = Run(args);
  const TessenRun quiet = Run(Concat({"/quiet"}, args));
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(quiet.status, 1);
  // Everything after the count of boards found: the three views and the error.
  const size_t count = plain.out.find("Corners found in 2 of 3 images");
  ASSERT_NE(count, std::string::npos) << plain.out;
  // The quiet output must equal the plain output after the line that holds the count.
  EXPECT_EQ(quiet.out, plain.out.substr(plain.out.find('\n', count) + 1));
  EXPECT_NE(quiet.out.find("  blank.png                skipped: "), std::string::npos) << quiet.out;
  // The error line is 60 characters with its newline, so finding it at size - 60 makes it the last
  // line.
  EXPECT_EQ(quiet.out.rfind("ERROR:  2 usable views of the board; at least 3 are needed.\n"),
            quiet.out.size() - 60) << quiet.out;
}

// Every file in `folder` with its bytes, links as links.
std::map<std::string, std::string> Contents(const std::string& folder) {
  // A std::map keeps the names sorted; a symlink is recorded as "-> target" without being
  // followed, so replacing a link or its target both show as a change.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      files[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      files[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return files;
}

// Neither the camera file nor its coverage picture ever replaces a photograph of the set,
// however it is named or linked; the picture is written only with the camera file.
// The figure a page marks with `path` (base/json_figures.h), or "" when it marks none.
std::string PageFigure(const std::string& page, const std::string& path) {
  // A marked figure looks like data-key="path">value<, and the text up to the next '<' is
  // returned: for key "rms", data-key="rms">0.041< gives "0.041".
  const std::string start = "data-key=\"" + path + "\">";
  const size_t at = page.find(start);
  if (at == std::string::npos) return "";
  return page.substr(at + start.size(), page.find('<', at) - at - start.size());
}

TEST_F(CalibrateCameraCli, TheReportPageShowsTheVerdictEachViewAndTheCoverage) {
  ASSERT_EQ(simulate_->status, 0) << simulate_->out;
  // Even with the extension written as ".JSON", the report is still named paged_report.html.
  const TessenRun run = Run({"/calibratecamera", "boards", "9", "6", "0.03", "paged.JSON"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Wrote camera report page ( paged_report.html )\n"), std::string::npos) << run.out;
  std::ifstream in(Path("paged_report.html"));
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(page.empty());

  // The page's figures are the run's: each view's RMS and the overall one as printed (to the
  // printed 3 decimals), the verdict's words, the fitted focal length as the camera file holds it.
  const std::regex viewLine("  (board_0(\\d)\\.png) +54 corners, RMS ([0-9.]+) px\n");
  int views = 0;
  for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), viewLine); it != std::sregex_iterator(); ++it) {
    const std::string at = "views." + (*it)[2].str();
    EXPECT_EQ(PageFigure(page, at + ".name"), (*it)[1].str());
    EXPECT_EQ(PageFigure(page, at + ".corners"), "54");
    // Rounding to the printed 3 decimals is off by at most 5e-4; 5.1e-4 leaves a little slack.
    EXPECT_NEAR(std::stod(PageFigure(page, at + ".rms")), std::stod((*it)[3]), 5.1e-4) << at;
    ++views;
  }
  // All eight views must have matched the pattern.
  EXPECT_EQ(views, 8) << run.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.out, m, std::regex("Overall RMS reprojection error: ([0-9.]+) px")));
  EXPECT_NEAR(std::stod(PageFigure(page, "rms")), std::stod(m[1]), 5.1e-4);
  // The verdict text is captured up to, and not including, its final period.
  ASSERT_TRUE(std::regex_search(run.out, m, std::regex("Verdict: (good: [^\n]*)\\.\n")));
  EXPECT_EQ(PageFigure(page, "quality.text"), m[1].str());
  EXPECT_EQ(PageFigure(page, "quality.verdict"), "GOOD");
  CameraIntrinsics camera;
  std::string error;
  ASSERT_TRUE(LoadCameraIntrinsics(Path("paged.JSON"), camera, &error)) << error;
  EXPECT_NEAR(std::stod(PageFigure(page, "camera.focal_x")), camera.focal_x, 0.0005);
  EXPECT_EQ(PageFigure(page, "run.photo_folder"), "boards");
  // The page must carry no script.
  EXPECT_EQ(page.find("<script"), std::string::npos);

  if (browser_test::ChromiumPath().empty()) {
    GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it where it can): the camera report page "
                    "is not checked in a browser";
  }
  fs::create_directories(TESSEN_ARTEFACT_DIR);
  const std::string screenshot = std::string(TESSEN_ARTEFACT_DIR) + "/camera_report_page.png";
  // An old screenshot is removed first, so that a stale file cannot pass the imread check below.
  fs::remove(screenshot);
  const browser_test::PageLoad load = browser_test::LoadPage(Path("paged_report.html"), screenshot);
  ASSERT_TRUE(load.ran) << load.log;
  // The streamed front() is evaluated only when the check fails, so the console is never empty
  // there.
  EXPECT_TRUE(load.console.empty()) << load.console.front();
  EXPECT_EQ(load.images, 1);  // the coverage picture
  EXPECT_EQ(load.brokenImages, 0);
  // The loaded DOM must show the same figures as the file.
  EXPECT_EQ(PageFigure(load.dom, "quality.verdict"), "GOOD");
  EXPECT_EQ(PageFigure(load.dom, "views.7.rms"), PageFigure(page, "views.7.rms"));
  EXPECT_FALSE(cv::imread(screenshot).empty()) << screenshot;
}

TEST_F(CalibrateCameraCli, OutputsNeverReplaceAPhotograph) {
  ASSERT_EQ(simulate_->status, 0) << simulate_->out;
  fs::create_directory(Path("shots"));
  for (const auto& entry : fs::directory_iterator(Path("boards")))
    fs::copy_file(entry.path(), Path("shots") + "/" + entry.path().filename().string());
  // The coverage picture for output shots/x.json would be shots/x_coverage.png, which here is a
  // copy of a photograph.
  fs::copy_file(Path("boards/board_02.png"), Path("shots/x_coverage.png"));
  // The link's target is relative to the temporary folder, so writing through link.json would
  // replace board_01.png.
  fs::create_symlink("shots/board_01.png", Path("link.json"));
  const std::map<std::string, std::string> before = Contents(Path("shots"));
  struct Case {
    std::string output, input;
  };
  const Case cases[] = {
      {"shots/board_00.png", "shots/board_00.png"},
      {"./shots/../shots/board_00.png", "shots/board_00.png"},
      {"link.json", "shots/board_01.png"},
      {"shots/x.json", "shots/x_coverage.png"},  // the coverage picture would replace a photograph
  };
  for (const Case& c : cases) {
    const TessenRun run = Run({"/calibratecamera", "shots", "9", "6", "0.03", c.output});
    EXPECT_EQ(run.status, 1) << c.output << "\n" << run.out;
    // In the x.json case, the refused output named in the error is the coverage picture, not the
    // camera file.
    const std::string written = c.output.find("x.json") != std::string::npos ? "shots/x_coverage.png" : c.output;
    EXPECT_EQ(run.out.substr(run.out.find("ERROR:")),
              "ERROR:  The output file ( " + written + " ) is the input file ( " + c.input +
                  " ); it would be overwritten.\n")
        << run.out;
    // The folder must be unchanged byte for byte, with links still links.
    EXPECT_EQ(Contents(Path("shots")), before) << c.output;
  }
  EXPECT_TRUE(fs::is_symlink(Path("link.json")));

  // A camera file that cannot be written: no coverage picture beside it either.
  ASSERT_EQ(::mkfifo(Path("fifo.json").c_str(), 0600), 0);
  const TessenRun pipe = Run({"/calibratecamera", "boards", "9", "6", "0.03", "fifo.json"});
  EXPECT_EQ(pipe.status, 1) << pipe.out;
  EXPECT_NE(pipe.out.find("ERROR:  Could not write camera intrinsics ( fifo.json ).\n"), std::string::npos) << pipe.out;
  EXPECT_FALSE(fs::exists(Path("fifo_coverage.png")));
  EXPECT_FALSE(fs::exists(Path("fifo_report.html")));
  // A device takes the camera file alone.
  const bool nullCoverageBefore = fs::exists("/dev/null_coverage.png");
  // With /dev/null as output, only the camera file is written: no coverage picture and no report
  // page.
  const TessenRun null = Run({"/calibratecamera", "boards", "9", "6", "0.03", "/dev/null"});
  EXPECT_EQ(null.status, 0) << null.out;
  EXPECT_NE(null.out.find("Wrote camera intrinsics ( /dev/null )"), std::string::npos) << null.out;
  EXPECT_EQ(null.out.find("coverage"), std::string::npos) << null.out;
  EXPECT_EQ(null.out.find("report page"), std::string::npos) << null.out;
  if (!nullCoverageBefore) {
    EXPECT_FALSE(fs::exists("/dev/null_coverage.png"));
  }
}

// A simulated set never replaces its camera file, and replaces an earlier set whole: the boards
// of a larger set go, other images stay with a warning.
TEST_F(CalibrateCameraCli, ASimulatedSetReplacesTheEarlierSetButNoInput) {
  ASSERT_EQ(simulate_->status, 0) << simulate_->out;
  fs::create_directory(Path("sim"));
  // A file named like a board holds the camera JSON; it is the input while its own folder is the
  // output.
  std::ofstream(Path("sim/board_03.png")) << kCamera;
  const TessenRun refused = Run({"/simulateboards", "sim/board_03.png", "sim", "8"});
  EXPECT_EQ(refused.status, 1) << refused.out;
  EXPECT_EQ(refused.out.substr(refused.out.find("ERROR:")),
            "ERROR:  The output file ( sim/board_03.png ) is the input file ( sim/board_03.png ); it would be "
            "overwritten.\n");
  // The folder still holds that one file with its original bytes.
  EXPECT_EQ(Contents(Path("sim")).size(), 1u);
  EXPECT_EQ(Contents(Path("sim"))["board_03.png"], kCamera);

  fs::create_directory(Path("again"));
  for (const auto& entry : fs::directory_iterator(Path("boards")))
    fs::copy_file(entry.path(), Path("again") + "/" + entry.path().filename().string());
  fs::copy_file(Path("boards/board_07.png"), Path("again/mine.png"));
  // Five views into a folder holding eight boards: board_05 to board_07 are removed (3), and
  // mine.png, not named like a board, stays and draws the warning.
  const TessenRun run = Run({"/simulateboards", "camera.json", "again", "5", "3"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Wrote 5 board photographs ( again ): board_00.png ... board_04.png\n"
                         "Removed 3 board photographs of an earlier set ( again )\n"
                         "WARNING:  1 other images in the folder ( again/mine.png, ... ) will be read with the board "
                         "photographs by /calibratecamera.\n"),
            std::string::npos)
      << run.out;
  std::vector<std::string> names;
  for (const auto& [name, bytes] : Contents(Path("again"))) names.push_back(name);
  // The names come out sorted from the map: five boards and mine.png.
  EXPECT_EQ(names, (std::vector<std::string>{"board_00.png", "board_01.png", "board_02.png", "board_03.png",
                                             "board_04.png", "mine.png"}));
}

}  // namespace
