// /predistort end to end: the switches reach the operation, and its outcome reaches the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "base/scoped_temp_dir.h"
#include "run_tessen.h"

using namespace tessen;

namespace fs = std::filesystem;

namespace {

// The PNG chunk checksum (CRC-32 of the type and data), bit by bit.
uint32_t ChunkCrc(const std::string& typeAndData) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : typeAndData) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// `png` with a chunk of `type` inserted after its header chunk (8 + 25 bytes), checksum right.
std::string WithChunk(std::string png, const std::string& type, const std::string& data) {
  const auto bigEndian = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  png.insert(33, bigEndian(uint32_t(data.size())) + type + data + bigEndian(ChunkCrc(type + data)));
  return png;
}

class PredistortCli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_.Path("hmd.json")) << kTwoSmallEyesHmd;
    // Pixel (x, y) of the 200 x 100 input is (x, y, 255 - x).
    input_.create(100, 200, CV_8UC3);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) input_.at<cv::Vec3b>(y, x) = cv::Vec3b(x, y, 255 - x);
    ASSERT_TRUE(cv::imwrite(dir_.Path("in.png"), input_));
  }

  TessenRun Run(const std::vector<std::string>& args) { return RunTessen(args, dir_.path().string()); }
  cv::Mat Output(const std::string& name = "out.png") {
    return cv::imread(dir_.Path(name), cv::IMREAD_UNCHANGED);
  }

  ScopedTempDir dir_{"tessen_predistort_cli_"};
  cv::Mat input_;
};

TEST_F(PredistortCli, FocalLengthRunWithSwitchesBeforeTheTail) {
  const TessenRun run =
      Run({"/bgcolor", "255", "0", "0", "/interpolation", "0", "/predistort", "hmd.json", "in.png", "out.png",
           "/donotrotate", "100"});
  EXPECT_EQ(run.out, BannerLines() +
                         "Reading HMD configuration from:  hmd.json\n"
                         "dst_width 100\ndst_height 100\nsrc_width 200\nsrc_height 100\n"
                         "flSourceImageFocalLengthInPixels 100.000000\nbUseEyeToHeadRotation 0\n"
                         "Applying remap to rgb\nWrote outputimage ( out.png ).\n");
  EXPECT_EQ(run.status, 0);
  const cv::Mat out = Output();
  ASSERT_EQ(out.size(), cv::Size(200, 100));
  // Without the eye rotation the view is turned half about the viewing axis: display (75, 50)
  // shows source (50, 50) and display (60, 70) of the right eye source (80, 10).
  EXPECT_EQ(out.at<cv::Vec3b>(50, 75), input_.at<cv::Vec3b>(50, 50));
  EXPECT_EQ(out.at<cv::Vec3b>(70, 160), input_.at<cv::Vec3b>(10, 80));
  EXPECT_EQ(out.at<cv::Vec3b>(99, 50), cv::Vec3b(0, 0, 255));  // outside the source: /bgcolor, as b g r
}

TEST_F(PredistortCli, PosedImageWithIpdInTheTail) {
  std::vector<std::string> args = {"/predistort", "hmd.json", "in.png", "out.png", "/withimagepose"};
  for (const char* v : {"1", "0", "0", "0", "0", "1", "0", "0", "0", "0", "1", "-1", "2", "0.064"}) args.push_back(v);
  const TessenRun run = Run(args);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("flSourceImageFocalLengthInPixels 0.000000\nbUseEyeToHeadRotation 1\n"), std::string::npos);
  const cv::Mat out = Output();
  ASSERT_EQ(out.size(), cv::Size(200, 100));
  // The eyes sit either side of the image centre, so their centre pixels show different columns.
  EXPECT_LT(out.at<cv::Vec3b>(50, 50)[0], 100);
  EXPECT_GT(out.at<cv::Vec3b>(50, 150)[0], 100);
}

TEST_F(PredistortCli, VelmoraSwitchGivesThreeChannelScanoutOutput) {
  const TessenRun run = Run({"/hmdconfig-velmoradefaults", "/predistort", "hmd.json", "in.png", "out.png", "100"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Using Velmora default scanout scaling 3 6\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("    red src 2163 3 2154 2154\n"), std::string::npos) << run.out;
  EXPECT_EQ(Output().type(), CV_8UC3);
}

TEST_F(PredistortCli, FailuresExitWithOneAndLeaveNoOutput) {
  ASSERT_TRUE(cv::imwrite(dir_.Path("grey.png"), cv::Mat(10, 10, CV_8UC1, cv::Scalar(3))));
  struct Case {
    std::vector<std::string> args;
    std::string lastLine;
  };
  const Case cases[] = {
      {{"/predistort", "missing.json", "in.png", "out.png", "100"},
       "ERROR:  Could not read HMD JSON file ( missing.json ).\n    file is empty or does not exist\n"},
      {{"/interpolation", "7", "/predistort", "hmd.json", "in.png", "out.png", "100"},
       "ERROR:  Invalid interpolation ( 7 ); use 0 (nearest), 1 (linear), 2 (cubic) or 4 (Lanczos).\n"},
      {{"/bgcolorpixel", "0", "0", "/predistort", "hmd.json", "grey.png", "out.png", "100"},
       "ERROR:  Cannot take the background colour from pixel ( 0 0 ) of grey.png: it needs an 8- or 16-bit image "
       "with 3 or 4 channels ( img.channels() == 3 || img.channels() == 4 ).\n"},
      {{"/predistort", "hmd.json", "in.png", "out.nope", "100"},
       "ERROR:  Could not write outputimage ( out.nope ).\n    no image format is known for the extension \".nope\"\n"},
  };
  for (const Case& c : cases) {
    const TessenRun run = Run(c.args);
    EXPECT_EQ(run.status, 1) << run.out;
    ASSERT_GE(run.out.size(), c.lastLine.size());
    EXPECT_EQ(run.out.substr(run.out.size() - c.lastLine.size()), c.lastLine) << run.out;
    EXPECT_FALSE(fs::exists(dir_.Path("out.png")));
    EXPECT_FALSE(fs::exists(dir_.Path("out.nope")));
  }
}

TEST_F(PredistortCli, BundledExampleShowsTheCardCentreAtEachEyesLensCentre) {
  const fs::path examples = fs::path(TESSEN_SOURCE_DIR) / "examples";
  const TessenRun run = Run({"/predistort", (examples / "hmd" / "example_hmd.json").string(),
                             (examples / "images" / "test_card.png").string(), "card.png", "800"});
  ASSERT_EQ(run.status, 0) << run.out;
  const cv::Mat out = Output("card.png");
  ASSERT_EQ(out.size(), cv::Size(4320, 2160));
  // The display corners look past the card: background.
  EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(out.at<cv::Vec3b>(2159, 4319), cv::Vec3b(0, 0, 0));
  // Somewhere near each eye's middle the card's red centre cross shows.
  for (int eye = 0; eye < 2; ++eye) {
    const cv::Mat middle = out(cv::Rect(eye * 2160 + 780, 780, 600, 600));
    cv::Mat red;
    cv::inRange(middle, cv::Scalar(0, 0, 200), cv::Scalar(60, 60, 255), red);
    EXPECT_GT(cv::countNonZero(red), 100) << "eye " << eye;
  }
}

TEST_F(PredistortCli, ChromaticSwitchAndFolderRunReachTheOperation) {
  TessenRun run = Run({"/CHROMATIC", "/predistort", "hmd.json", "in.png", "out.png", "100"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Applying remap per colour channel\n"), std::string::npos) << run.out;
  EXPECT_EQ(Output().type(), CV_8UC3);

  fs::create_directories(dir_.Path("frames"));
  ASSERT_TRUE(cv::imwrite(dir_.Path("frames/a.png"), input_));
  std::ofstream(dir_.Path("frames/b.png")) << "truncated";
  run = Run({"/predistort", "hmd.json", "frames", "out", "100"});
  EXPECT_EQ(run.status, 1) << run.out;  // one frame failed
  EXPECT_NE(run.out.find("Pre-distorted 1 of 2 frames"), std::string::npos) << run.out;
  EXPECT_EQ(Output("out/a.png").size(), cv::Size(200, 100));
  EXPECT_FALSE(fs::exists(dir_.Path("out/b.png")));
}

// Each worker of a folder run keeps its buffers and their border from frame to frame: frames of
// other content, size, type and background colour in between must not leave a trace, nor maps
// dropped for a third size and built again.
TEST_F(PredistortCli, FolderFramesAreTheSingleRunsOutputs) {
  fs::create_directories(dir_.Path("frames"));
  cv::Mat flipped, small, smaller, deep, withAlpha;
  cv::flip(input_, flipped, -1);
  cv::resize(input_, small, cv::Size(120, 80));
  cv::resize(flipped, smaller, cv::Size(90, 60));  // a third size: the maps of the first are dropped
  input_.convertTo(deep, CV_16UC3, 257.0);
  cv::cvtColor(255 - input_, withAlpha, cv::COLOR_BGR2BGRA);
  // At focal length 300 the input is seen small: most of the display lies outside the windows
  // that are remapped. Every frame's corner pixel (the background of /bgcolorpixel 0 0) differs from the others'.
  const cv::Scalar brighter(40, 40, 40);
  const std::vector<std::pair<std::string, cv::Mat>> frames = {
      {"a.png", input_},          {"b.png", flipped},         {"c.png", small},  {"ca.png", smaller},
      {"d.png", deep},            {"e.png", input_ + brighter}, {"f.png", withAlpha},
      {"g.png", flipped + brighter}, {"h.png", small + brighter}, {"i.png", input_ + 2 * brighter},
      {"j.png", flipped + 2 * brighter}};
  for (const auto& [name, image] : frames) ASSERT_TRUE(cv::imwrite(dir_.Path("frames/" + name), image));
  const auto bytes = [this](const std::string& name) {
    std::ifstream file(dir_.Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  for (const std::vector<std::string>& switches :
       std::vector<std::vector<std::string>>{{}, {"/chromatic"}, {"/bgcolor", "9", "99", "199"}, {"/bgcolorpixel", "0", "0"}, {"/interpolation", "0"}}) {
    std::vector<std::string> args = switches;
    for (const char* value : {"/predistort", "hmd.json", "frames", "out", "300"}) args.push_back(value);
    fs::remove_all(dir_.Path("out"));
    const TessenRun folder = Run(args);
    ASSERT_EQ(folder.status, 0) << folder.out;
    for (const auto& [name, image] : frames) {
      args = switches;
      for (const std::string& value : {std::string("/predistort"), std::string("hmd.json"), "frames/" + name,
                                       std::string("single.png"), std::string("300")})
        args.push_back(value);
      const TessenRun single = Run(args);
      ASSERT_EQ(single.status, 0) << single.out;
      EXPECT_EQ(bytes("out/" + name), bytes("single.png")) << name << " after " << ::testing::PrintToString(switches);
    }
  }
}

// libpng warns on standard error about a colour profile it cannot use; the program does not use
// it either, so the warning stays off the console. libpng's errors still reach it.
TEST_F(PredistortCli, LibpngWarningsStayOffTheConsoleItsErrorsDoNot) {
  std::vector<uchar> encoded;
  ASSERT_TRUE(cv::imencode(".png", input_, encoded));
  const std::string png(encoded.begin(), encoded.end());
  // A profile whose compressed data is no zlib stream.
  std::ofstream(dir_.Path("profiled.png"), std::ios::binary)
      << WithChunk(png, "iCCP", std::string("bad profile\0\0", 13) + "not deflated");
  std::ofstream(dir_.Path("cut.png"), std::ios::binary) << png.substr(0, png.size() - 40);
  const auto standardError = [&](const std::string& input) {
    return RunShell("cd " + ShellQuote(dir_.path().string()) + " && " + ShellQuote(TESSEN_BINARY) +
                    " /predistort hmd.json " + input + " out.png 100 2>&1 >/dev/null")
        .out;
  };
  EXPECT_EQ(standardError("profiled.png"), "");
  ASSERT_EQ(Output().size(), cv::Size(200, 100));
  fs::remove(dir_.Path("out.png"));
  EXPECT_NE(standardError("cut.png").find("libpng error: "), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_.Path("out.png")));
}

// Two W x H eyes with one green lens model (JSON), identity intrinsics and eye rotation.
std::string LensHmd(int W, int H, const std::string& model) {
  const std::string eye = R"({"distortion": )" + model + "}";
  return R"({"device_class": "hmd", "device": {"eye_target_width_in_pixels": )" + std::to_string(W) +
         R"(, "eye_target_height_in_pixels": )" + std::to_string(H) +
         R"(, "num_windows": 1, "first_eye": "eEYE_LEFT", "last_eye": "eEYE_RIGHT"},
      "tracking_to_eye_transform": [)" + eye + ", " + eye + "]}";
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Real barrel-correcting headset lenses fold back in the display's corners, outside what the lens
// shows: every image operation uses them as they are and says so once.
TEST_F(PredistortCli, HeadsetLensesFoldingInTheCornersWorkWithOneWarning) {
  const std::string small = R"({"type": "DISTORT_DPOLY3", "coeffs": [0.2, 0.05, 0.01]})";
  std::ofstream(dir_.Path("small.json")) << LensHmd(48, 48, small);
  std::ofstream(dir_.Path("plain48.json")) << LensHmd(48, 48, R"({"type": "DISTORT_NONE"})");
  std::ofstream(dir_.Path("large.json"))
      << LensHmd(2160, 2160, R"({"type": "DISTORT_DPOLY3", "coeffs": [0.21, 0.05, 0.012], "r2max": 2.2})");
  fs::create_directories(dir_.Path("frames"));
  ASSERT_TRUE(cv::imwrite(dir_.Path("frames/a.png"), input_));
  ASSERT_TRUE(cv::imwrite(dir_.Path("frames/b.png"), input_));
  const std::string warning = "WARNING:  The distortion of the left eye";
  const std::string tail = " folds back at r = 1.3, outside r = 1 (the display's inscribed circle about the lens "
                           "centre), the part of the display the lens shows; it is used as it is, and the display "
                           "beyond r = 1.3 shows the picture folded back. So does 1 other model of the file.\n";
  struct Case {
    std::vector<std::string> args;
    std::string line;  // the one warning line
    std::string output;
  };
  const Case cases[] = {
      {{"/predistort", "small.json", "in.png", "out.png", "40"}, warning + tail, "out.png"},
      {{"/predistort", "large.json", "in.png", "large.png", "800"},
       warning + " folds back at r = 1.28, outside r = 1 (the display's inscribed circle about the lens centre), the "
                 "part of the display the lens shows; it is used as it is, and the display beyond r = 1.28 shows the "
                 "picture folded back. So does 1 other model of the file.\n",
       "large.png"},
      {{"/chromatic", "/predistort", "small.json", "frames", "out_frames", "40"}, warning + tail, "out_frames/b.png"},
      {{"/maketerminal", "/hmdconfig", "small.json", "/withimagepose", "1", "0", "0", "0", "0", "1", "0", "0", "0",
        "0", "1", "-1", "1.0", "0", "/terminaloutput", "t.bin"},
       warning + tail, "t.bin"},
      {{"/exportmesh", "small.json", "mesh.json"}, warning + tail, "mesh.json"},
      {{"/comparehmd", "plain48.json", "small.json", "right", "heat.png"},
       "WARNING:  The distortion of the right eye ( small.json )" + tail.substr(0, tail.find(" So does")) + "\n",
       "heat.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    const TessenRun run = Run(c.args);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(CountOf(run.out, "WARNING:"), 1u) << run.out;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(dir_.Path(c.output)));
  }

  // The picture is what the literal map gives, corners beyond the fold included: 48 x 48 eyes,
  // f = 40, no eye rotation, so display pixel (x, y) of either eye shows the source at
  // (100 + 40 x', 50 + 40 y') with (x', y') the model applied to ((x - 24) / 24, (y - 24) / 24).
  cv::Mat expectedMap(48, 96, CV_32FC2);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 96; ++x) {
      const double nx = (x % 48 - 24) / 24.0, ny = (y - 24) / 24.0, r2 = nx * nx + ny * ny;
      const double f = 1.0 / (1.0 + r2 * (0.2 + r2 * (0.05 + r2 * 0.01)));
      expectedMap.at<cv::Vec2f>(y, x) = cv::Vec2f(float(100 + 40 * f * nx), float(50 + 40 * f * ny));
    }
  cv::Mat expected;
  cv::remap(input_, expected, expectedMap, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  const cv::Mat out = Output();
  ASSERT_EQ(out.size(), expected.size());
  EXPECT_LE(cv::norm(out, expected, cv::NORM_INF), 1.0);
}

// /quiet, as a script runs it: the written file or the summary, and errors in full.
TEST_F(PredistortCli, QuietPrintsOnlyResultsAndErrors) {
  TessenRun run = Run({"/quiet", "/predistort", "hmd.json", "in.png", "out.png", "100"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Wrote outputimage ( out.png ).\n");

  fs::create_directories(dir_.Path("frames"));
  for (const char* name : {"frames/a.png", "frames/b.png", "frames/c.png"}) ASSERT_TRUE(cv::imwrite(dir_.Path(name), input_));
  run = Run({"/bgcolor", "1", "2", "3", "/QUIET", "/predistort", "hmd.json", "frames", "out", "100"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("Pre-distorted 3 of 3 frames in ", 0), 0u) << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;

  run = Run({"/quiet", "/predistort", "missing.json", "in.png", "out2.png", "100"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.rfind("ERROR:  Could not read HMD JSON file ( missing.json ).\n", 0), 0u) << run.out;
  EXPECT_FALSE(fs::exists(dir_.Path("out2.png")));
}

}  // namespace
