// Mistakes on the command line and in the geometry, end to end: each is named, refused or shown
// as nothing, never answered with a wrong picture and exit status 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "base/scoped_temp_dir.h"
#include "run_tessen.h"

using namespace tessen;

namespace fs = std::filesystem;

namespace {

class MistakesCli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_.Path("hmd.json")) << kTwoSmallEyesHmd;
    ASSERT_TRUE(cv::imwrite(dir_.Path("in.png"), cv::Mat(100, 200, CV_8UC3, cv::Scalar(10, 20, 30))));
    ASSERT_TRUE(cv::imwrite(dir_.Path("fg.png"), cv::Mat(2, 2, CV_8UC4, cv::Scalar(255, 0, 0, 255))));
  }
  TessenRun Run(const std::vector<std::string>& args) { return RunTessen(args, dir_.path().string()); }
  ScopedTempDir dir_{"tessen_mistakes_cli_"};
};

// The usage text after a usage error begins with this line.
const std::string kUsageStart = "\ntessen usage (public):\n\n";

TEST_F(MistakesCli, EachMistakeIsNamedBeforeTheUsageText) {
  const std::vector<std::string> pose = {"1", "0", "0", "0", "0", "1", "0", "0", "0", "0", "1", "-1", "2"};
  const std::string after = " ) given after the values of /predistort; switches go before /predistort.\n";
  struct Case {
    std::vector<std::string> args;
    std::string before;  // printed between the banner lines and the usage text
  };
  const Case cases[] = {
      {{"/predistrot", "hmd.json", "in.png", "out.png", "100"},
       "ERROR:  Unknown switch ( /predistrot ).\nDid you mean /predistort?\nERROR:  invalid usage.\n"},
      {{"/bgcolor", "1", "2", "3", "/Ovr", "fg.png", "in.png", "out.png"},
       "ERROR:  Unknown switch ( /Ovr ).\nDid you mean /over?\nERROR:  invalid usage.\n"},
      {{"/over", "fg.png", "in.png", "out.png", "/sharpen"}, "ERROR:  Unknown switch ( /sharpen ).\nERROR:  invalid usage.\n"},
      {{"/predistort", "hmd.json", "in.png", "out.png", "100", "/bgcolor", "1", "2", "3"},
       "ERROR:  Switch ( /bgcolor" + after + "ERROR:  invalid usage.\n"},
      {Concat({"/predistort", "hmd.json", "in.png", "out.png", "/withimagepose"}, Concat(pose, {"/interpolation"})),
       "ERROR:  Switch ( /interpolation" + after + "ERROR:  /withimagepose: '/interpolation' is not a number.\n"},
      {{"/predistort", "hmd.json", "in.png", "out.png", "-100"},
       "ERROR:  /predistort: focal length '-100' is negative.\n"},
  };
  for (const Case& c : cases) {
    const TessenRun run = Run(c.args);
    EXPECT_EQ(run.out.substr(0, BannerLines().size() + c.before.size() + kUsageStart.size()),
              BannerLines() + c.before + kUsageStart)
        << Joined(c.args);
    EXPECT_EQ(run.status, 1) << Joined(c.args);
    EXPECT_FALSE(fs::exists(dir_.Path("out.png"))) << Joined(c.args);
  }
}

TEST_F(MistakesCli, MissingOutputFolderFailsBeforeAnyWork) {
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      // Nothing is read: not even the HMD file's line appears.
      {{"/predistort", "hmd.json", "in.png", "no/such/folder/out.png", "100"},
       "ERROR:  Could not write outputimage ( no/such/folder/out.png ).\n    the output folder does not exist ( "
       "no/such/folder )\n"},
      {{"/predistort", "hmd.json", "in.png", "in.png/out.png", "100"},
       "ERROR:  Could not write outputimage ( in.png/out.png ).\n    the output folder does not exist ( in.png )\n"},
      {{"/over", "fg.png", "in.png", "no/such/folder/out.png"}, "Failed to write output image: no/such/folder/out.png\n"},
  };
  for (const auto& c : cases) {
    const TessenRun run = Run(c.args);
    EXPECT_EQ(run.out, BannerLines() + c.out) << Joined(c.args);
    EXPECT_EQ(run.status, 1) << Joined(c.args);
  }
  // An output in the current folder or an existing one is fine.
  fs::create_directory(dir_.path() / "sub");
  EXPECT_EQ(Run({"/over", "fg.png", "in.png", "sub/out.png"}).status, 0);
  EXPECT_EQ(Run({"/predistort", "hmd.json", "in.png", "out.png", "100"}).status, 0);
}

TEST_F(MistakesCli, ImageBehindTheViewerIsRefused) {
  // The picture 2 m behind the eyes: no display pixel looks at it (before, it came out mirrored;
  // then as background only, which is no picture of it either).
  const TessenRun run = Run({"/bgcolor", "0", "255", "0", "/predistort", "hmd.json", "in.png", "out.png",
                             "/withimagepose", "1", "0", "0", "0", "0", "1", "0", "0", "0", "0", "1", "2", "2",
                             "0.064"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("ERROR:  No pixel of the input is visible ( in.png ).\n"), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(dir_.Path("out.png")));

  // The same picture 2 m in front is seen by both eyes.
  ASSERT_EQ(Run({"/bgcolor", "0", "255", "0", "/predistort", "hmd.json", "in.png", "front.png", "/withimagepose",
                 "1", "0", "0", "0", "0", "1", "0", "0", "0", "0", "1", "-2", "2", "0.064"})
                .status,
            0);
  const cv::Mat front = cv::imread(dir_.Path("front.png"), cv::IMREAD_UNCHANGED);
  EXPECT_EQ(front.at<cv::Vec3b>(50, 50), cv::Vec3b(10, 20, 30));
  EXPECT_EQ(front.at<cv::Vec3b>(50, 150), cv::Vec3b(10, 20, 30));
}

TEST_F(MistakesCli, VersionPrintsTheFourPartVersionAndSucceeds) {
  for (const char* version : {"--version", "/version", "/VERSION"}) {
    const TessenRun run = Run({version});
    EXPECT_EQ(run.out, BannerLines() + "tessen 1.0.0.0\n") << version;
    EXPECT_EQ(run.status, 0) << version;
  }
}

}  // namespace
