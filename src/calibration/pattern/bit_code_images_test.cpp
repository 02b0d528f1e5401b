#include "calibration/pattern/bit_code_images.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/scoped_file_size_limit.h"
#include "base/scoped_temp_dir.h"
#include "calibration/calibration_operations.h"

namespace tessen {

namespace fs = std::filesystem;

namespace {

TEST(BitCode, WordsCarryEvenParityAboveTheCodeBits) {
  EXPECT_EQ(bitCodeBits(100), 7);
  EXPECT_EQ(bitCodeWord(0, 7), 0b10000001);
  EXPECT_EQ(bitCodeWord(2, 7), 0b00000011);
  EXPECT_EQ(bitCodeWord(99, 7), 0b11100100);

  const std::pair<int, int> bits[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {127, 7}, {128, 8}, {32767, 15}};
  for (const auto& [count, expected] : bits) EXPECT_EQ(bitCodeBits(count), expected) << count << " dots";

  // Every word of the largest pattern: even and non-zero set bits, and the code gives the ID back.
  const int b = bitCodeBits(kMaxBitCodeDots);
  for (int id = 0; id < kMaxBitCodeDots; ++id) {
    const uint16_t word = bitCodeWord(id, b);
    const int ones = __builtin_popcount(word);
    ASSERT_TRUE(ones > 0 && ones % 2 == 0) << id;
    ASSERT_EQ((word & ((1u << b) - 1)) - 1, static_cast<unsigned>(id));
  }
}

TEST(BitCode, CodeBitsAgreeWithBothLogarithmFormsUpToThePatternLimit) {
  // The images were once counted as ceil(log2(N + 1)) and the captures as floor(log2 N) + 2.
  for (int n = 1; n <= kMaxBitCodeDots; ++n) {
    ASSERT_EQ(bitCodeBits(n), static_cast<int>(std::ceil(std::log2(n + 1.0)))) << n << " dots";
    ASSERT_EQ(bitCodeBits(n) + 1, static_cast<int>(std::floor(std::log2(double(n)))) + 2) << n << " dots";
  }
  EXPECT_EQ(bitCodeBits(-1), 0);
  EXPECT_EQ(bitCodeBits(std::numeric_limits<int>::max()), 31);
}

// The 5 x 5 neighbourhood of a dot drawn at a pixel centre, in the given channel's sample.
std::vector<int> Neighbourhood(int diameter, int channel, int sample) {
  cv::Mat image = cv::Mat::zeros(9, 9, CV_8UC3);
  drawDot(image, 4.5, 4.5, static_cast<float>(diameter | 1) * 0.5f, 0.67, channel);
  std::vector<int> values;
  for (int row = 2; row <= 6; ++row) {
    for (int col = 2; col <= 6; ++col) values.push_back(image.at<cv::Vec3b>(row, col)[sample]);
  }
  EXPECT_EQ(cv::countNonZero(image.reshape(1)), std::count_if(values.begin(), values.end(), [](int v) { return v; }))
      << "only the channel's sample of the neighbourhood is drawn";
  return values;
}

TEST(DrawDot, IntensitiesOfTheKnownDiameters) {
  const std::vector<int> single = {0, 0, 0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 255,
                                   0, 0, 0,   0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Neighbourhood(0, 1, 1), single);
  EXPECT_EQ(Neighbourhood(1, 1, 1), single);
  EXPECT_EQ(Neighbourhood(3, 1, 1), (std::vector<int>{0, 0,  0,   0,  0,   //
                                                       0, 44, 255, 44, 0,   //
                                                       0, 255, 255, 255, 0, //
                                                       0, 44, 255, 44, 0,   //
                                                       0, 0,  0,   0,  0}));
  const std::vector<int> five = {0,   82,  155, 82,  0,    //
                                 82,  255, 255, 255, 82,   //
                                 155, 255, 255, 255, 155,  //
                                 82,  255, 255, 255, 82,   //
                                 0,   82,  155, 82,  0};
  EXPECT_EQ(Neighbourhood(5, 1, 1), five);
  EXPECT_EQ(Neighbourhood(4, 1, 1), five) << "an even diameter is raised by one";
  // Red is the third sample of a pixel, blue the first.
  EXPECT_EQ(Neighbourhood(5, 0, 2), five);
  EXPECT_EQ(Neighbourhood(5, 2, 0), five);
}

TEST(DrawDot, OverwritesWholePixelsAndClipsAtTheBorder) {
  cv::Mat image(3, 3, CV_8UC3, cv::Scalar(9, 9, 9));
  drawDot(image, 0.5, 0.5, 1.5f, 0.67, 0);
  EXPECT_EQ(image.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(image.at<cv::Vec3b>(1, 1), cv::Vec3b(0, 0, 44));
  EXPECT_EQ(image.at<cv::Vec3b>(2, 2), cv::Vec3b(9, 9, 9));
  drawDot(image, -100.0, 1e300, 1e9f, 0.67, 0);  // far outside: nothing, and quickly
  drawDot(image, std::nan(""), 1.5, 1.5f, 0.67, 0);
  EXPECT_EQ(image.at<cv::Vec3b>(2, 2), cv::Vec3b(9, 9, 9));
}

// A centre far beyond the image's top or left edge used to turn the offset bounds into numbers
// that overflow int, and the loop ran through billions of offsets; the watchdog stops such a run.
TEST(DrawDot, CentreFarBeyondTheTopOrLeftDrawsNothingAndEnds) {
  EXPECT_EXIT(
      {
        alarm(10);
        cv::Mat image(3, 3, CV_8UC3, cv::Scalar(9, 9, 9));
        drawDot(image, -1e10, 1.5, 1e9f, 0.67, 0);
        drawDot(image, 1.5, -1e10, 1e9f, 0.67, 0);
        std::exit(cv::countNonZero(image.reshape(1) != 9) == 0 ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
}

class BitCodeImageFiles : public testing::Test {
 protected:
  std::set<std::string> Files(const std::string& folder) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.Path(folder))) names.insert(entry.path().filename().string());
    return names;
  }

  std::string Bytes(const std::string& eye, const std::string& name) const {
    std::ifstream in(dir_.Path("out/" + eye + "/" + name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  ScopedTempDir dir_{"tessen_bit_code_"};
};

// Reading the images back as a camera would: a dot's code word is the set of bit images in
// which its centre pixel is lit.
TEST_F(BitCodeImageFiles, EveryDotCanBeDecodedFromItsImagesInEveryChannelAndEye) {
  DotPattern pattern;
  pattern.width = 40;
  pattern.height = 20;
  for (int i = 0; i < 9; ++i) pattern.dots.emplace_back(2.5 + 4 * i, 3.5 + 2 * i);
  pattern.dots.emplace_back(0.5, 0.5);  // bottom-left corner: row 19, column 0 (left) or 40 (right)
  const std::string out = dir_.Path("images/nested");
  std::string error;
  ASSERT_TRUE(writeBitCodeImages(pattern, out, 40, 20, 3, &error)) << error;

  const int bits = bitCodeBits(10);  // 4: images 0 .. 4
  std::set<std::string> expected;
  for (const char* c : {"red", "green", "blue"}) {
    expected.insert(std::string("bb_darts_") + c + "_all.png");
    for (int i = 0; i <= bits; ++i) expected.insert("bb_darts_" + std::string(c) + "_" + std::to_string(i) + ".png");
  }
  EXPECT_EQ(Files("images/nested/left"), expected);
  EXPECT_EQ(Files("images/nested/right"), expected);
  EXPECT_EQ(expected.size(), 3u * (bits + 2));
  // The paths checked against the inputs before writing are those written.
  std::set<std::string> written;
  for (const char* eye : {"left", "right"})
    for (const std::string& name : Files(std::string("images/nested/") + eye)) written.insert(out + "/" + eye + "/" + name);
  written.insert(out + "/bb_black.png");
  // The black image the black frames are photographed from: both displays, every pixel 0.
  const cv::Mat black = cv::imread(dir_.Path("images/nested/bb_black.png"), cv::IMREAD_UNCHANGED);
  ASSERT_EQ(black.size(), cv::Size(80, 20));
  EXPECT_EQ(cv::countNonZero(black.reshape(1)), 0);
  const std::vector<std::string> listed = bitCodeImagePaths(out, 10);
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), written);

  const char* names[] = {"red", "green", "blue"};
  for (int channel = 0; channel < 3; ++channel) {
    for (const char* eye : {"left", "right"}) {
      SCOPED_TRACE(std::string(names[channel]) + " " + eye);
      const int offset = std::string(eye) == "left" ? 0 : 40;
      auto read = [&](const std::string& suffix) {
        return cv::imread(dir_.Path("images/nested/" + std::string(eye) + "/bb_darts_" + names[channel] + "_" + suffix),
                          cv::IMREAD_UNCHANGED);
      };
      const cv::Mat all = read("all.png");
      ASSERT_EQ(all.size(), cv::Size(80, 20));
      ASSERT_EQ(all.type(), CV_8UC3);
      std::vector<cv::Mat> images;
      for (int i = 0; i <= bits; ++i) images.push_back(read(std::to_string(i) + ".png"));
      for (size_t id = 0; id < pattern.dots.size(); ++id) {
        const int col = static_cast<int>(pattern.dots[id].x) + offset;
        const int row = static_cast<int>(20 - pattern.dots[id].y);
        EXPECT_EQ(all.at<cv::Vec3b>(row, col)[2 - channel], 255) << id;
        unsigned word = 0;
        for (int i = 0; i <= bits; ++i) {
          const cv::Vec3b pixel = images[i].at<cv::Vec3b>(row, col);
          if (pixel[2 - channel] == 255) word |= 1u << i;
          EXPECT_EQ(pixel[(2 - channel + 1) % 3] + pixel[(2 - channel + 2) % 3], 0);
        }
        EXPECT_EQ(word, bitCodeWord(static_cast<int>(id), bits)) << id;
      }
      // The other eye's half stays black, but for the corner dot's disc reaching across the middle.
      EXPECT_EQ(cv::countNonZero(all(cv::Rect(offset == 0 ? 41 : 0, 0, 39, 20)).reshape(1)), 0);
    }
  }
}

TEST_F(BitCodeImageFiles, EmptyPatternGivesBlackAllAndParityImages) {
  DotPattern pattern;
  const std::string out = dir_.path().string();
  std::string error;
  ASSERT_TRUE(writeBitCodeImages(pattern, out, 8, 4, 0, &error)) << error;
  EXPECT_EQ(Files("left").size(), 6u);
  const cv::Mat image = cv::imread(dir_.Path("right/bb_darts_blue_0.png"), cv::IMREAD_UNCHANGED);
  ASSERT_EQ(image.size(), cv::Size(16, 4));
  EXPECT_EQ(cv::countNonZero(image.reshape(1)), 0);
}

TEST_F(BitCodeImageFiles, RefusalsLeaveNoImages) {
  std::ofstream(dir_.Path("file")) << "x";
  DotPattern pattern;
  pattern.dots.emplace_back(1.5, 1.5);
  DotPattern tooMany;
  tooMany.dots.assign(kMaxBitCodeDots + 1, cv::Point2d(1.5, 1.5));
  const std::string blocked = dir_.Path("file/out");
  const std::string out = dir_.Path("out");

  struct Case {
    const DotPattern* pattern;
    std::string folder;
    int W, H;
    std::string message;
  };
  const Case cases[] = {
      {&pattern, blocked, 10, 10, "ERROR:  Could not write bit code dot images ( " + blocked + " )."},
      {&pattern, out, 0, 10,
       "ERROR:  Cannot draw bit code dot images of a 0 x 10 pattern; each side must be 1 to 8192 pixels."},
      {&pattern, out, 10, 8193,
       "ERROR:  Cannot draw bit code dot images of a 10 x 8193 pattern; each side must be 1 to 8192 pixels."},
      {&tooMany, out, 10, 10, "ERROR:  Cannot code 32768 dots: bit code dot images hold at most 32767."},
  };
  for (const Case& c : cases) {
    std::string error;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(writeBitCodeImages(*c.pattern, c.folder, c.W, c.H, 3, &error));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the caller prints the message
    EXPECT_EQ(error, c.message);
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "out"));
}

TEST_F(BitCodeImageFiles, ReportsOneLinePerEyeAndChannel) {
  DotPattern pattern;
  pattern.dots = {{1.5, 1.5}, {5.5, 2.5}, {7.5, 6.5}};  // B = 2: "_all" and "_0" to "_2"
  const std::string out = dir_.Path("out");
  std::string error;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(writeBitCodeImages(pattern, out, 10, 8, 0, &error)) << error;
  std::string expected = "Wrote the black image ( " + out + "/bb_black.png ).\n";
  for (const char* channel : {"red", "green", "blue"})
    for (const char* eye : {"left", "right"})
      expected += std::string("Wrote 4 bit code dot images of the ") + eye + " eye, " + channel + " channel ( " + out +
                  "/" + eye + " ).\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

TEST_F(BitCodeImageFiles, FailedWritesAreReportedAndKeepThePreviousImages) {
  DotPattern pattern;
  pattern.dots = {{1.5, 1.5}, {5.5, 2.5}, {7.5, 6.5}};
  const std::string out = dir_.Path("out");
  std::string error;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(writeBitCodeImages(pattern, out, 40, 20, 0, &error)) << error;
  testing::internal::GetCapturedStdout();
  std::map<std::string, std::string> before;
  for (const char* eye : {"left", "right"})
    for (const std::string& name : Files(std::string("out/") + eye)) before[std::string(eye) + "/" + name] = Bytes(eye, name);

  // A full disk: every PNG is larger than the limit. The run fails, and no image is cut short or
  // replaced. (The messages naming each file are checked through the binary: a captured stdout
  // is a file, which the limit would cut short too.)
  pattern.dots.push_back({30.5, 10.5});
  bool written = true;
  {
    const ScopedFileSizeLimit limit(40);
    written = writeBitCodeImages(pattern, out, 40, 20, 0, &error);
  }
  EXPECT_FALSE(written);
  EXPECT_EQ(error.rfind("ERROR:  Could not write image ( " + out + "/bb_black.png ).\nERROR:  Could not write image ( " +
                            out + "/left/bb_darts_red_all.png ).\n",
                        0),
            0u)
      << error;
  for (const auto& file : before) {
    const size_t slash = file.first.find('/');
    EXPECT_EQ(Bytes(file.first.substr(0, slash), file.first.substr(slash + 1)), file.second) << file.first;
  }
  EXPECT_EQ(Files("out/left").size(), before.size() / 2);  // no temporaries left behind
}

// One image that cannot be written (its name is taken by a folder): the message names it, and
// only its eye and channel go without a "Wrote" line.
TEST_F(BitCodeImageFiles, AnEyeWithAFailedImageIsNotReportedWritten) {
  DotPattern pattern;
  pattern.dots = {{1.5, 1.5}, {5.5, 2.5}, {7.5, 6.5}};  // B = 2: "_all" and "_0" to "_2"
  const std::string out = dir_.Path("out");
  fs::create_directories(out + "/right/bb_darts_green_1.png/taken");
  std::string error;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(writeBitCodeImages(pattern, out, 10, 8, 0, &error));
  std::string expected = "Wrote the black image ( " + out + "/bb_black.png ).\n";
  for (const char* channel : {"red", "green", "blue"})
    for (const char* eye : {"left", "right"})
      if (std::string(channel) + eye != "greenright")
        expected += std::string("Wrote 4 bit code dot images of the ") + eye + " eye, " + channel + " channel ( " +
                    out + "/" + eye + " ).\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
  EXPECT_EQ(error, "ERROR:  Could not write image ( " + out + "/right/bb_darts_green_1.png ).");
  EXPECT_EQ(Files("out/right").size(), 12u);  // the other images, and the folder in the way
}

TEST_F(BitCodeImageFiles, OperationUsesThePatternsOwnSize) {
  const std::string json = dir_.Path("p.json");
  std::ofstream(json) << "{ \"resolution\": [12, 6], \"dots\": [[3.5, 2.5], [8.5, 4.5]] }";
  EXPECT_EQ(RunMakeBitCodeImages(json, dir_.Path("out"), 0), 0);
  const cv::Mat all = cv::imread(dir_.Path("out/left/bb_darts_green_all.png"), cv::IMREAD_UNCHANGED);
  ASSERT_EQ(all.size(), cv::Size(24, 6));
  EXPECT_EQ(all.at<cv::Vec3b>(3, 3), cv::Vec3b(0, 255, 0));
  EXPECT_EQ(all.at<cv::Vec3b>(1, 8), cv::Vec3b(0, 255, 0));
  EXPECT_EQ(cv::countNonZero(all.reshape(1)), 2);

  testing::internal::CaptureStdout();
  EXPECT_EQ(RunMakeBitCodeImages(dir_.Path("missing.json"), dir_.Path("out2"), 0), 1);
  EXPECT_EQ(RunMakeBitCodeImages(json, dir_.Path("out3"), -2), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(fs::exists(dir_.path() / "out2"));
  EXPECT_FALSE(fs::exists(dir_.path() / "out3"));
}

}  // namespace

}  // namespace tessen
