/*
 * Drives makeTerminal end to end against small HMD files written into a temporary directory,
 * capturing its console output and reading back the atlas and layout files it writes.
 * runMakeTerminal fixes the cell size, the eye-to-head rotation, the screen width and a zero IPD,
 * so each test varies only a Request. The checks cover the order of the printed log, file headers
 * and sizes, per-eye differences in the atlas cells, how scan-out scaling moves red and blue, that
 * every layout position maps back to its cell centre through the forward map, and the exit status
 * and files left behind by each failure.
 */
#include "terminal/make_terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "base/scoped_temp_dir.h"
#include "hmd/hmd_configuration.h"
#include "predistort/distortion_map.h"
#include "predistort/image_sampling.h"
#include "terminal/testing/terminal_test_support.h"

namespace tessen {

namespace {

namespace fs = std::filesystem;

// A 200 x 200 display per eye, no lens distortion, identity intrinsics: a 1 m wide screen
// 1 m in front covers the middle half of each display. The left eye is rolled by 3 degrees
// about its viewing axis, so its text lines run at an angle and the right eye's do not.
std::string smallHmd() {
  // Cosine and sine of the 3-degree roll. std::to_string writes them with six decimals, which is
  // enough precision for the 0.05-degree tolerance used later.
  const double c = std::cos(3.0 * M_PI / 180), s = std::sin(3.0 * M_PI / 180);
  return R"({
  "device_class": "hmd",
  "device": { "eye_target_width_in_pixels": 200, "eye_target_height_in_pixels": 200, "num_windows": 1,
              "first_eye": "eEYE_LEFT", "last_eye": "eEYE_RIGHT" },
  "tracking_to_eye_transform": [
    { "eye_to_head": [[)" + std::to_string(c) + ", " + std::to_string(-s) + ", 0], [" + std::to_string(s) +
         ", " + std::to_string(c) + R"(, 0], [0, 0, 1]] },
    { }
  ]
})";
}

// Identity rotation with the screen centre 1 m in front along -z; `x` moves the screen sideways,
// so a large value takes it off both displays.
Matrix34 poseAhead(double x = 0.0) { return Matrix34{{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {x, 0, -1}}; }

// `result` stays -1 unless makeTerminal ran; `out` holds everything it printed.
struct TerminalRun {
  int result = -1;
  std::string out;
};

// Empty paths mean the step is not asked for, so a default Request builds only the distortion map.
struct Request {
  std::string hmd, font, layout, atlas;
  int columns = 80, rows = 24;
  Matrix34 pose = poseAhead();
  bool velmora = false, debug = false;
};

// Cells of 22 x 28, eye-to-head rotation on, a 1 m wide screen and an IPD of 0 are fixed for every
// run made through this helper.
TerminalRun runMakeTerminal(const Request& r) {
  TerminalRun run;
  testing::internal::CaptureStdout();
  run.result = makeTerminal(r.columns, r.rows, 22, 28, true, r.pose, 1.0, 0.0, r.hmd, r.velmora, r.font, r.layout,
                            r.atlas, r.debug);
  run.out = testing::internal::GetCapturedStdout();
  return run;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Returns NAN when the label is missing, so an EXPECT_NEAR on the result fails instead of passing
// on a default of 0.
float printedFloat(const std::string& out, const std::string& label) {
  const size_t at = out.find(label);
  return at == std::string::npos ? NAN : std::strtof(out.c_str() + at + label.size(), nullptr);
}

// Records follow the 12-byte header at 28 bytes each; the 16-bit little-endian field is read as
// signed because layout positions are stored as two's-complement tenths of a pixel.
int16_t signedField(const std::vector<uint8_t>& bytes, size_t record, int offset) {
  return static_cast<int16_t>(LittleEndian(bytes, 12 + 28 * record + offset, 2));
}

class MakeTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string text = smallHmd();
    WriteBytes(hmd_, std::vector<uint8_t>(text.begin(), text.end()));
  }
  ScopedTempDir dir_{"tessen_make_terminal_"};
  // Declared after dir_ because members are initialised in declaration order; Path needs the
  // directory to exist first.
  const std::string hmd_ = dir_.Path("hmd.json");
};

TEST_F(MakeTerminalTest, BuildsAtlasAndLayoutWithRedAndBlueOnGreen) {
  REQUIRE_DEJAVU_SANS_MONO(fontPath);
  Request r;
  r.hmd = hmd_;
  r.font = fontPath;
  r.layout = dir_.Path("terminal.bin");
  r.atlas = dir_.Path("terminal.vrfont");
  const TerminalRun run = runMakeTerminal(r);
  ASSERT_EQ(run.result, 0) << run.out;

  // Each value follows from the fixed inputs: 1024 / 80 = 12.8, 640 / 24 = 26.666666, screen
  // centre (512, 320) with the probe 20 pixels to its right, and initial guesses (200 * 0.5, 100)
  // and (200 * 1.5, 100).
  const std::string expectedStart =
      "Make terminal image 80 x 24 chars\n"
      "Char size in undistorted space 12.800000 x 26.666666 pixels\n"
      "Reading HMD configuration from:  " + hmd_ + "\n"
      "Created distortion maps\n"
      "Creating terminal font...\n"
      "center src 512.000000 320.000000\n"
      "center src + dx 532.000000 320.000000\n"
      "initialLeft 100.000000 100.000000\n"
      "initialRight 300.000000 100.000000\n\n\n"
      "left centerDst ";
  EXPECT_EQ(run.out.substr(0, expectedStart.size()), expectedStart);
  // Missing lines give npos, the largest value. A sorted sequence whose last entry is not npos
  // therefore has no npos anywhere, so this one check proves that all lines are present and in
  // order.
  std::vector<size_t> order;
  for (const char* line : {"left dxDst ", "right centerDst ", "right dxDst ", "rotation angle left ",
                           "rotation angle right ", "Writing atlas...\n", "Wrote vrfont " , "Creating terminal output...\n"})
    order.push_back(run.out.find(line));
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()) && order.back() != std::string::npos) << run.out;
  // 1920 = 80 x 24: every cell centre was found on both eyes.
  EXPECT_TRUE(endsWith(run.out, "Wrote " + r.layout + ". valid: 1920 invalid 0\n")) << run.out;
  EXPECT_EQ(run.out.find("Scanout Scaling"), std::string::npos);

  // The rolled left eye sees text lines turned by its roll; the right eye sees them level.
  EXPECT_NEAR(std::fabs(printedFloat(run.out, "rotation angle left ")), 3.0f, 0.05f);
  EXPECT_NEAR(printedFloat(run.out, "rotation angle right "), 0.0f, 0.01f);

  const std::vector<uint8_t> atlas = ReadBytes(r.atlas);
  // 2568 = 8 + 16 * 160: a header followed by two 8-byte entries for each of the code points 33 to
  // 192. The file must be larger, because cell pixels follow.
  ASSERT_GT(atlas.size(), 2568u);
  EXPECT_EQ(std::vector<uint8_t>(atlas.begin(), atlas.begin() + 8),
            (std::vector<uint8_t>{0x58, 0x54, 0x52, 0x56, 0x01, 0x21, 0xA0, 0x00}));
  // Entry of 'A' at 8 + 16 * 32 = 520. Its first 4 bytes give the left cell's offset in the file,
  // and the 4 bytes at +8 give the right cell's offset.
  const size_t recordOfA = 8 + 8 * 2 * ('A' - 33);
  const uint8_t* leftA = &atlas[LittleEndian(atlas, recordOfA, 4)];
  const uint8_t* rightA = &atlas[LittleEndian(atlas, recordOfA + 8, 4)];
  // 616 = 22 x 28, one whole cell.
  EXPECT_FALSE(std::equal(leftA, leftA + 616, rightA)) << "the left eye's cells are turned";
  // No debug image is written while `debug` is false.
  EXPECT_FALSE(fs::exists(r.atlas + "_debug_left.png"));

  const std::vector<uint8_t> layout = ReadBytes(r.layout);
  // 53772 = 12 + 28 * 1920.
  ASSERT_EQ(layout.size(), 53772u);
  // The header written by writeTerminalLayout, followed by 80 and 24 as little-endian 16-bit
  // values.
  EXPECT_EQ(std::vector<uint8_t>(layout.begin(), layout.begin() + 12),
            (std::vector<uint8_t>{0x59, 0x54, 0x52, 0x56, 0x01, 0, 0, 0, 0x50, 0x00, 0x18, 0x00}));
  // Bytes 0-7 of a record hold red, 8-15 green and 16-23 blue. Without scan-out scaling, red and
  // blue are copies of green.
  for (size_t record = 0; record < 1920; ++record) {
    const auto at = layout.begin() + 12 + 28 * record;
    ASSERT_EQ(std::vector<uint8_t>(at, at + 8), std::vector<uint8_t>(at + 8, at + 16)) << "red, cell " << record;
    ASSERT_EQ(std::vector<uint8_t>(at + 16, at + 24), std::vector<uint8_t>(at + 8, at + 16)) << "blue, cell " << record;
  }
  // The screen covers the middle half of each display: the first cell centre, (6.4, 13.3) on
  // the screen, lies near (51, 69) of the right eye (x offset by 200).
  EXPECT_NEAR(signedField(layout, 0, 10), 2510, 20);
  // Field 14 is the right eye's green y in tenths: 69 display pixels.
  EXPECT_NEAR(signedField(layout, 0, 14), 690, 20);
}

TEST_F(MakeTerminalTest, VelmoraDefaultsMoveRedAndBlueByTheirRectangles) {
  Request r;
  r.hmd = hmd_;
  r.layout = dir_.Path("terminal.bin");
  r.velmora = true;
  const TerminalRun run = runMakeTerminal(r);
  ASSERT_EQ(run.result, 0) << run.out;
  // With the defaults, only the layout is asked for; the printed rectangles are checked against
  // the per-axis formula below.
  EXPECT_NE(run.out.find("Using Velmora default scanout scaling 3 6\n"), std::string::npos);
  EXPECT_NE(run.out.find("Creating terminal output...\nScanout Scaling\n"
                         "eye 0\nred src 3 3 2154 2154\nred dst 0 0 2160 2160\n"
                         "blue src 0 0 2160 2160\nblue dst 6 6 2148 2148\n"
                         "eye 1\nred src 2163 3 2154 2154\nred dst 2160 0 2160 2160\n"
                         "blue src 2160 0 2160 2160\nblue dst 2166 6 2148 2148\n"),
            std::string::npos)
      << run.out;

  const std::vector<uint8_t> layout = ReadBytes(r.layout);
  ASSERT_EQ(layout.size(), 53772u);
  // red = dst + dst.size * (green - src) / src.size per axis and eye; the green field is
  // rounded to a tenth, so allow one tenth.
  struct Axis {
    // `offset` is the field inside a channel's 8 bytes (0 left x, 2 right x, 4 left y, 6 right y).
    // The other members are the red source origin, red destination origin and blue destination
    // origin on that axis.
    int offset, redSrc, redDst, blueDst;
  } axes[] = {{0, 3, 0, 6}, {2, 2163, 2160, 2166}, {4, 3, 0, 6}, {6, 3, 0, 6}};
  // A stride of 37 samples 52 of the 1920 records, spread over every row.
  for (size_t record = 0; record < 1920; record += 37) {
    for (const Axis& a : axes) {
      const double green = signedField(layout, record, 8 + a.offset) / 10.0;
      const double red = a.redDst + 2160.0 * (green - a.redSrc) / 2154.0;
      // On every axis the blue source origin is 6 less than the blue destination origin (0 or
      // 2160), with source size 2160 and destination size 2148.
      const double blue = a.blueDst + 2148.0 * (green - (a.blueDst - 6)) / 2160.0;
      // The tolerance is one stored unit, a tenth of a pixel.
      EXPECT_NEAR(signedField(layout, record, a.offset), 10 * red, 1.0) << "red, cell " << record;
      EXPECT_NEAR(signedField(layout, record, 16 + a.offset), 10 * blue, 1.0) << "blue, cell " << record;
    }
  }
}

TEST_F(MakeTerminalTest, EachValidCellsDisplayPositionShowsItsCentreThroughTheLens) {
  // Barrel-distorting lenses and an IPD: every green position of the layout, looked up in the
  // forward map, must give back the cell centre on the virtual screen.
  const std::string lensHmd = R"({ "device_class": "hmd",
    "device": { "eye_target_width_in_pixels": 200, "eye_target_height_in_pixels": 200, "num_windows": 1,
                "first_eye": "eEYE_LEFT", "last_eye": "eEYE_RIGHT" },
    "tracking_to_eye_transform": [
      { "intrinsics": [[0.85, 0, 0.03], [0, 0.85, -0.01], [0, 0, 1]],
        "distortion": { "type": "DISTORT_DPOLY3", "coeffs": [-0.18, 0.02, -0.005] } },
      { "intrinsics": [[0.85, 0, -0.03], [0, 0.85, -0.01], [0, 0, 1]],
        "distortion": { "type": "DISTORT_DPOLY3", "coeffs": [-0.18, 0.02, -0.005] } } ] })";
  WriteBytes(dir_.Path("lens.json"), std::vector<uint8_t>(lensHmd.begin(), lensHmd.end()));
  Request r;
  r.hmd = dir_.Path("lens.json");
  r.layout = dir_.Path("terminal.bin");
  TerminalRun run;
  testing::internal::CaptureStdout();
  // Called directly to pass an IPD of 0.064 m, with neither font nor atlas path.
  run.result = makeTerminal(80, 24, 22, 28, true, r.pose, 1.0, 0.064, r.hmd, false, "", r.layout, "", false);
  run.out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(run.result, 0) << run.out;

  // Builds the same map the run used, independently, so the layout's display positions can be
  // looked up in it.
  HmdConfiguration config;
  std::string error;
  ASSERT_TRUE(LoadHmdConfiguration(config, r.hmd, &error)) << error;
  cv::Mat map;
  testing::internal::CaptureStdout();
  MapRequest request;
  request.W = request.H = 200;
  request.srcW = 1024;
  request.srcH = 640;
  request.matHeadFromImageCenter = r.pose;
  request.imageWidthMeters = 1.0;
  request.ipdMeters = 0.064;
  ASSERT_TRUE(CreateDistortionMaps(map, config, request, &error)) << error;
  // The captured output is discarded.
  testing::internal::GetCapturedStdout();

  const std::vector<uint8_t> layout = ReadBytes(r.layout);
  ASSERT_EQ(layout.size(), 53772u);
  int valid = 0;
  for (int i = 0; i < 24; ++i) {
    for (int j = 0; j < 80; ++j) {
      const size_t record = static_cast<size_t>(80 * i + j);
      // Byte 24 is the valid flag; records left at zero are skipped.
      if (layout[12 + 28 * record + 24] == 0) continue;
      ++valid;
      // Cell centre computed as writeTerminalLayout computes it, e.g. column 0 of 80 at 6.4.
      const cv::Vec2f centre((j + 0.5f) * 12.8f, (i + 0.5f) * 640.0f / 24);
      for (int eye = 0; eye < 2; ++eye) {
        const float x = signedField(layout, record, 8 + 2 * eye) / 10.0f;
        const float y = signedField(layout, record, 12 + 2 * eye) / 10.0f;
        // The right eye's positions lie at or beyond the 200-pixel width of the left eye's
        // display.
        ASSERT_EQ(x >= 200, eye == 1) << "x " << x << " belongs to the other eye";
        // A tenth of a display pixel is under a screen pixel here.
        const cv::Vec2f shown = bilinearVec2Sample(map, x, y);
        // The display position is stored to a tenth of a pixel, so the shown point must land
        // within one screen pixel of the centre.
        ASSERT_LT(cv::norm(shown - centre), 1.0) << "row " << i << " column " << j << " eye " << eye;
      }
    }
  }
  // All 80 x 24 cells must be valid even with lens distortion.
  EXPECT_EQ(valid, 1920);
}

TEST_F(MakeTerminalTest, FailuresGiveTheirMessageAndResult) {
  WriteBytes(dir_.Path("notafont.ttf"), std::vector<uint8_t>(300, 'x'));
  const std::string fontPath = DejaVuSansMonoPath();
  Matrix34 reflection = poseAhead();
  // Mirroring x makes the map impossible to build, which gives exit status 2.
  reflection.R.m[0] = -1;

  struct Case {
    const char* name;
    Request request;
    int result;
    std::string tail;       // the end of the console output
    bool layout, atlas;     // files expected afterwards
    bool needsFont;
  };
  auto request = [&](const std::string& font, const std::string& atlas, const std::string& layout) {
    Request r;
    r.hmd = hmd_;
    r.font = font;
    r.atlas = atlas;
    r.layout = layout;
    return r;
  };
  const std::string layout = dir_.Path("terminal.bin"), atlas = dir_.Path("terminal.vrfont");
  // A path inside a directory that does not exist, so writing to it fails.
  const std::string nowhere = dir_.Path("no_such_dir/out");
  std::vector<Case> cases;
  {
    Request r = request(fontPath, atlas, layout);
    r.hmd = dir_.Path("missing.json");
    cases.push_back({"missing HMD", r, 1,
                     "ERROR:  Could not read HMD JSON file ( " + r.hmd + " ).\n    file is empty or does not exist\n",
                     false, false, false});
  }
  {
    Request r = request(fontPath, atlas, layout);
    r.pose = reflection;
    cases.push_back({"map not buildable", r, 2, "ERROR:  Could not create distortion maps\n", false, false, false});
  }
  {
    Request r = request(fontPath, atlas, layout);
    // A screen 5 m to the side cannot be found on either display, so the angle search fails before
    // anything is written.
    r.pose = poseAhead(5.0);  // the screen centre is far off both displays
    cases.push_back({"centre not on the display", r, 1, "Error created center point mapping. Cannot create font.\n",
                     false, false, false});
  }
  // A bad font fails only the atlas: the layout is still written, yet the result is 1.
  cases.push_back({"not a font", request(dir_.Path("notafont.ttf"), atlas, layout), 1,
                   "ERROR:  Could not load font ( " + dir_.Path("notafont.ttf") +
                       " ).\n    it is not a font, or an empty collection\nCreating terminal output...\n"
                   "Wrote " + layout + ". valid: 1920 invalid 0\n",
                   true, false, false});
  // The atlas write fails while the layout is written afterwards; the `atlas` file checked below
  // is not the path that failed, so it must not exist.
  cases.push_back({"atlas not writable", request(fontPath, nowhere, layout), 1,
                   "Writing atlas...\nError. Could not output atlas file\nCreating terminal output...\n"
                   "Wrote " + layout + ". valid: 1920 invalid 0\n",
                   true, false, true});
  // The atlas is written first and stays on disk; the layout fails, and "Wrote" is never printed.
  cases.push_back({"layout not writable", request(fontPath, atlas, nowhere), 1,
                   "Creating terminal output...\nError. Could not output terminal file\n", false, true, true});
  // Sizes just outside the range 1 to 1024 on each side. 65535 would fit the 16-bit header field,
  // yet it is still rejected.
  for (const auto& size : {std::pair<int, int>{0, 24}, {80, -1}, {1025, 1}, {80, 65535}}) {
    Request r = request(fontPath, atlas, layout);
    r.columns = size.first;
    r.rows = size.second;
    cases.push_back({"invalid size", r, 1,
                     "ERROR:  Invalid terminal size ( " + std::to_string(size.first) + " x " +
                         std::to_string(size.second) + " ); columns and rows must be 1 to 1024.\n",
                     false, false, false});
  }
  // These three return 0 after building the map, and their output ends with "Created distortion
  // maps".
  cases.push_back({"nothing asked", request("", "", ""), 0, "Created distortion maps\n", false, false, false});
  cases.push_back({"font without atlas path", request(fontPath, "", ""), 0, "Created distortion maps\n", false,
                   false, false});
  cases.push_back({"atlas path without font", request("", atlas, ""), 0, "Created distortion maps\n", false,
                   false, false});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases that need the font are skipped when it is not installed.
    if (c.needsFont && fontPath.empty()) continue;
    // Outputs of the previous case are removed so the existence checks reflect this case alone.
    fs::remove(layout);
    fs::remove(atlas);
    const TerminalRun run = runMakeTerminal(c.request);
    EXPECT_EQ(run.result, c.result);
    EXPECT_TRUE(endsWith(run.out, c.tail)) << run.out;
    EXPECT_EQ(fs::exists(layout), c.layout);
    EXPECT_EQ(fs::exists(atlas), c.atlas);
    if (c.layout) {
      EXPECT_EQ(fs::file_size(layout), 53772u);
    }
  }
}

}  // namespace

}  // namespace tessen
