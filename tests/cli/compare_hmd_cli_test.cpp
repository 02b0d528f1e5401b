// An end-to-end run of /comparehmd: the example file against a copy with its green lens changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "base/scoped_temp_dir.h"
#include "run_tessen.h"

using namespace tessen;

namespace fs = std::filesystem;

namespace {

TEST(CompareHmdCli, ReportsTheChangedChannelAndWritesTheHeatMap) {
  ScopedTempDir dir("tessen_compare_hmd_cli_");
  const fs::path example = fs::path(TESSEN_SOURCE_DIR) / "examples" / "hmd" / "example_hmd.json";
  std::ifstream in(example, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The green lens of both eyes a little weaker.
  const std::string green = "\"coeffs\" : [ -0.18, 0.02, -0.005 ]";
  for (size_t at = text.find(green); at != std::string::npos; at = text.find(green, at + 1)) {
    text.replace(at, green.size(), "\"coeffs\" : [ -0.175, 0.02, -0.005 ]");
  }
  std::ofstream(dir.Path("b.json"), std::ios::binary) << text;

  const std::string png = dir.Path("heat.png");
  const TessenRun run = RunTessen({"/comparehmd", example.string(), dir.Path("b.json"), "right", png});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Comparing the right eye over 2160 x 2160 display pixels"), std::string::npos) << run.out;
  // Red and blue are untouched; green moves most at the corners.
  EXPECT_NE(run.out.find("red    |p' - p|  RMS 0.000 px  max 0.000 px  ( 4665600 pixels compared, 0 left out )\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("blue   |p' - p|  RMS 0.000 px  max 0.000 px  ( 4665600 pixels compared, 0 left out )\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("green  |p' - p|  RMS 0.000"), std::string::npos) << run.out;
  // The measured area first: the example records no r2max, so its discs take in the whole display.
  const size_t area = run.out.find("In the measured area (within each file's green r2max: 4320.0 px around");
  const size_t whole = run.out.find("Over the whole display:\n");
  ASSERT_NE(area, std::string::npos) << run.out;
  EXPECT_NE(run.out.find("the first file's r2max is the default 16; the second file's r2max is the default 16"),
            std::string::npos);
  EXPECT_LT(area, whole);
  EXPECT_NE(run.out.find("Wrote comparison heat map ( " + png + " ).\n"), std::string::npos);
  const cv::Mat heat = cv::imread(png, cv::IMREAD_COLOR);
  ASSERT_FALSE(heat.empty());
  // Reduced to 1440 pixels a side, with the axes, the title and the colour scale around it.
  EXPECT_GT(heat.cols, 1440);
  EXPECT_GT(heat.rows, 1440);
  EXPECT_LT(heat.cols, 1440 + 400);

  // A radius of one's own.
  const TessenRun within = RunTessen({"/comparehmd", example.string(), dir.Path("b.json"), "right", png, "850"});
  EXPECT_EQ(within.status, 0) << within.out;
  EXPECT_NE(within.out.find("In the measured area (within 850 px of both files' green distortion centres"),
            std::string::npos)
      << within.out;
  const TessenRun negative = RunTessen({"/comparehmd", example.string(), dir.Path("b.json"), "right", png, "-1"});
  EXPECT_EQ(negative.status, 1);
  EXPECT_NE(negative.out.find("ERROR:  /comparehmd measured radius must be a positive number of display pixels ( -1 )."),
            std::string::npos)
      << negative.out;
}

}  // namespace
