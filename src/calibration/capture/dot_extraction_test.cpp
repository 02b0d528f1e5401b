#include "calibration/capture/dot_extraction.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/path.h"
#include "base/scoped_temp_dir.h"
#include "calibration/camera/camera_loading.h"
#include "calibration/camera/undistortion.h"
#include "calibration/pattern/bit_code_images.h"
#include "calibration/pattern/dot_pattern.h"

namespace tessen {

namespace {

template <typename F>
std::string Printed(F&& run) {
  testing::internal::CaptureStdout();
  run();
  return testing::internal::GetCapturedStdout();
}

// A camera without distortion. Its undistorted size fits 2 pixels larger, so camera pixel
// (x, y) is undistorted pixel (x + 1, y + 1).
CameraIntrinsics IdentityCamera(int width, int height) {
  CameraIntrinsics camera;
  camera.width = camera.undist_width = width;
  camera.height = camera.undist_height = height;
  camera.focal_x = camera.focal_y = 100.0;
  camera.center_x = width * 0.5;
  camera.center_y = height * 0.5;
  camera.distort.type = DISTORT_POLY3;
  FitUndistortedSize(camera);
  return camera;
}

TEST(BitCaptureCount, CodeBitsPlusTheParityBit) {
  const std::pair<int, int> table[] = {{1, 2}, {2, 3}, {3, 3}, {4, 4}, {7, 4}, {8, 5}, {100, 8}, {32767, 16}};
  for (const auto& [dots, captures] : table) EXPECT_EQ(BitCaptureCount(dots), captures) << dots << " dots";
  // The bit-code images write exactly these captures.
  for (int dots = 1; dots <= 5000; ++dots) ASSERT_EQ(BitCaptureCount(dots), bitCodeBits(dots) + 1) << dots;
}

TEST(PrepareDotImage, SubtractsTheDarkCutsAtTheThresholdAndUndistorts) {
  const CameraIntrinsics camera = IdentityCamera(20, 10);
  ASSERT_EQ(camera.undist_width, 22);
  ASSERT_EQ(camera.undist_height, 12);
  cv::Mat map1, map2;
  undistort_setup(camera, camera.undist_width, camera.undist_height, map1, map2);

  cv::Mat capture(10, 20, CV_8U, cv::Scalar(0)), dark(10, 20, CV_8U, cv::Scalar(0));
  // capture - dark: saturated at 0, then kept only when strictly above the threshold 10.
  const int captured[] = {5, 30, 31, 100, 255};
  const int darkness[] = {10, 20, 20, 0, 0};
  const int prepared[] = {0, 0, 11, 100, 255};
  for (int i = 0; i < 5; ++i) {
    capture.at<uchar>(3, 2 + i) = static_cast<uchar>(captured[i]);
    dark.at<uchar>(3, 2 + i) = static_cast<uchar>(darkness[i]);
  }
  const cv::Mat image = PrepareDotImage(capture, dark, 10, map1, map2);
  ASSERT_EQ(image.size(), cv::Size(22, 12));
  ASSERT_EQ(image.type(), CV_8U);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(image.at<uchar>(4, 3 + i), prepared[i]) << i;
  EXPECT_EQ(cv::countNonZero(image), 3);
}

// Fills a rectangle of a prepared image with one value.
void Fill(cv::Mat& image, int x, int y, int w, int h, int value) {
  image(cv::Rect(x, y, w, h)).setTo(value);
}

TEST(ExtractImageDots, KeepsComponentsOfSixPixelsOffTheBorderAtTheirWeightedCentroid) {
  cv::Mat all(30, 40, CV_8U, cv::Scalar(0));
  // A: a 3 x 3 dot of unequal values, beside a pixel of value 1 (background).
  const uchar a[9] = {10, 20, 30, 40, 50, 60, 70, 80, 95};
  for (int i = 0; i < 9; ++i) all.at<uchar>(5 + i / 3, 5 + i % 3) = a[i];
  all.at<uchar>(6, 8) = 1;
  // B: a plus of 5 pixels (first seen, row 4).
  Fill(all, 19, 5, 3, 1, 100);
  Fill(all, 20, 4, 1, 3, 100);
  // C: the same plus and one pixel joined only diagonally: 6 pixels.
  Fill(all, 19, 15, 3, 1, 100);
  Fill(all, 20, 14, 1, 3, 100);
  all.at<uchar>(16, 22) = 100;
  // D touches the left edge, E the bottom edge.
  Fill(all, 0, 20, 3, 3, 90);
  Fill(all, 30, 27, 3, 3, 90);
  // The bit capture has B and D only: D counts there.
  cv::Mat bit(30, 40, CV_8U, cv::Scalar(0));
  Fill(bit, 19, 5, 3, 1, 100);
  Fill(bit, 20, 4, 1, 3, 100);
  Fill(bit, 0, 20, 3, 3, 90);

  // Oracle for A's centroid: the image moments of A alone.
  cv::Mat onlyA(30, 40, CV_8U, cv::Scalar(0));
  all(cv::Rect(5, 5, 3, 3)).copyTo(onlyA(cv::Rect(5, 5, 3, 3)));
  const cv::Moments m = cv::moments(onlyA);

  std::vector<DotList> lists;
  ExtractionCounts counts;
  bool ok = false;
  const std::string printed = Printed([&] {
    std::string error;
    ok = ExtractImageDots({all, bit}, lists, &counts, &error);
    if (!ok) PrintError(error);  // as the operations print it
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(printed,
            "image dot extraction:\n"
            "WARNING:  Dot dropped due to too few pixels.\n"
            "WARNING:  Dot dropped: cut by the image edge ( 0, 20 ).\n"
            "WARNING:  Dot dropped: cut by the image edge ( 30, 29 ).\n"
            "WARNING:  Dot dropped due to too few pixels.\n");
  ASSERT_EQ(lists.size(), 2u);
  ASSERT_EQ(lists[0].size(), 2u);
  EXPECT_DOUBLE_EQ(lists[0][0].x, m.m10 / m.m00);
  EXPECT_DOUBLE_EQ(lists[0][0].y, m.m01 / m.m00);
  EXPECT_EQ(lists[0][1], cv::Point2d((19 + 20 * 3 + 21 + 22) / 6.0, (15 * 3 + 14 + 16 + 16) / 6.0));
  EXPECT_EQ(lists[1], DotList{cv::Point2d(1, 21)});
  EXPECT_EQ(counts.baseDots, 2);
  EXPECT_EQ(counts.tooFewPixels, 2);
  EXPECT_EQ(counts.sensorClipping, 2);
}

TEST(ExtractImageDots, RefusesWhatSixteenBitCoordinatesAndLabelsCannotHold) {
  struct Case {
    const char* name;
    cv::Mat image;
    bool accepted;
  };
  // Single pixels two apart are separate components: 255 x 257 of them is exactly 65535.
  auto dotted = [](int across, int down) {
    cv::Mat image(2 * down, 2 * across, CV_8U, cv::Scalar(0));
    for (int y = 0; y < down; ++y) {
      for (int x = 0; x < across; ++x) image.at<uchar>(2 * y, 2 * x) = 50;
    }
    return image;
  };
  const Case cases[] = {
      {"65535 wide", cv::Mat(1, 65535, CV_8U, cv::Scalar(0)), true},
      {"65536 wide", cv::Mat(1, 65536, CV_8U, cv::Scalar(0)), false},
      {"65536 high", cv::Mat(65536, 1, CV_8U, cv::Scalar(0)), false},
      {"65535 components", dotted(255, 257), true},
      {"65536 components", dotted(256, 256), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DotList> lists;
    bool ok = false;
    const std::string printed = Printed([&] {
    std::string error;
    ok = ExtractImageDots({c.image}, lists, nullptr, &error);
    if (!ok) PrintError(error);  // as the operations print it
  });
    EXPECT_EQ(ok, c.accepted);
    EXPECT_EQ(printed.find("ERROR:  ") != std::string::npos, !c.accepted) << printed.substr(0, 200);
  }
}

// ---- whole capture sets ---------------------------------------------------------------

// A dot photographed at camera pixel `at`: lit in the all-dots capture when `inAll`, and in bit
// capture j when bit j of `word` is set. `peak` is its brightness above the dark.
struct PhotographedDot {
  cv::Point at;
  unsigned word;
  bool inAll = true;
  int peak = 200;
};

constexpr int kDarkLevel = 20;

// A 3 x 3 dot symmetric about its centre, so its centroid is the centre pixel: the peak in the
// centre, half of it beside, a quarter in the corners. Faint dots (peak below 40) are flat.
void DrawDot(cv::Mat& image, cv::Point at, int peak) {
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const int share = (dx == 0 ? 2 : 1) * (dy == 0 ? 2 : 1);
      image.at<uchar>(at.y + dy, at.x + dx) = cv::saturate_cast<uchar>(kDarkLevel + (peak < 40 ? peak : peak * share / 4));
    }
  }
}

class CaptureSetTest : public testing::Test {
 protected:
  static constexpr int kBitCaptures = 4;  // five pattern dots

  CaptureSetTest() : camera_(IdentityCamera(160, 120)) {
    pattern_.width = 640;
    pattern_.height = 480;
    pattern_.dots = {{100.5, 200.5}, {110.5, 190.5}, {120.5, 180.5}, {130.5, 170.5}, {140.5, 160.5}};
  }

  // Codes of the five IDs, and of ID 6 that the pattern doesn't have.
  static unsigned Word(int id) { return bitCodeWord(id, bitCodeBits(5)); }

  // The capture set of one channel: decodes to IDs 0, 1, 4 and 3 (base dots 0, 1, 2, 7), and
  // one dot for each way of being dropped.
  static std::vector<PhotographedDot> Scene() {
    return {
        {{20, 20}, Word(0)},
        {{50, 20}, Word(1)},
        {{80, 20}, Word(4)},
        {{110, 20}, Word(6)},           // beyond the pattern
        {{20, 60}, Word(2)},            // ID 2 twice
        {{50, 60}, Word(2)},
        {{80, 60}, 0b0001},             // parity error
        {{110, 60}, Word(3), true, 15}, // too faint for the all-dots capture's stricter cut
        {{20, 95}, Word(3)},
        {{80, 95}, 0},                  // matched twice in bit 0 ...
        {{76, 95}, 0b0001, false},
        {{84, 95}, 0b0001, false},
        {{110, 95}, 0},                 // ... and one bit dot between two base dots
        {{126, 95}, 0},
        {{118, 95}, 0b0001, false},
    };
  }

  void WriteChannel(const std::string& channel, cv::Point shift) {
    auto write = [&](const std::string& name, auto lit) {
      cv::Mat image(camera_.height, camera_.width, CV_8U, cv::Scalar(kDarkLevel));
      for (const PhotographedDot& dot : Scene()) {
        if (lit(dot)) DrawDot(image, dot.at + shift, dot.peak);
      }
      ASSERT_TRUE(cv::imwrite(dir_.Path(name), image));
    };
    write("blackframe_" + channel + ".png", [](const PhotographedDot&) { return false; });
    write("darts_" + channel + "_all.png", [](const PhotographedDot& dot) { return dot.inAll; });
    for (int j = 0; j < kBitCaptures; ++j) {
      write("darts_" + channel + "_" + std::to_string(j) + ".png",
            [&](const PhotographedDot& dot) { return (dot.word >> j & 1) != 0; });
    }
  }

  CaptureExtraction Extraction(bool greenOnly) const {
    CaptureExtraction extraction;
    extraction.camera = camera_;
    extraction.dotBrightnessThreshold = 8;
    extraction.greenOnly = greenOnly;
    return extraction;
  }

  // Undistorted centroids of the dots that decode, moved by `shift`.
  static std::vector<cv::Point2d> ExpectedImagePoints(cv::Point shift) {
    std::vector<cv::Point2d> points;
    for (cv::Point at : {cv::Point(20, 20), cv::Point(50, 20), cv::Point(80, 20), cv::Point(20, 95)}) {
      points.emplace_back(at.x + shift.x + 1, at.y + shift.y + 1);
    }
    return points;
  }

  void ExpectDecoded(const ChannelCorrespondences& c, cv::Point shift) const {
    EXPECT_EQ(c.patternIds, (std::vector<int>{0, 1, 4, 3}));
    EXPECT_EQ(c.imagePoints, ExpectedImagePoints(shift));
    EXPECT_EQ(c.patternPoints, (std::vector<cv::Point2d>{pattern_.dots[0], pattern_.dots[1], pattern_.dots[4],
                                                         pattern_.dots[3]}));
  }

  ScopedTempDir dir_;
  CameraIntrinsics camera_;
  DotPattern pattern_;
};

TEST_F(CaptureSetTest, GreenOnlyReadsGreenAndCopiesItsCorrespondences) {
  WriteChannel("green", {0, 0});
  CaptureExtraction extraction = Extraction(true);
  bool ok = false;
  const std::string printed = Printed([&] {
    std::string error;
    ok = extraction.ExtractCorrespondences(dir_.path().string(), pattern_, &error);
    if (!ok) PrintError(error);  // as the operations print it
  });
  ASSERT_TRUE(ok) << printed;
  EXPECT_EQ(printed,
            "CHANNEL:  green\n"
            "image dot extraction:\n"
            "WARNING:  Base dot 8 at ( 81.00 , 96.00 ) matched multiple bit code dots in bit 0.\n"
            "WARNING:  Bit 0 dot at ( 119.00 , 96.00 ) matched multiple base dots ( 10 and 9 ).\n"
            "WARNING:  Dot dropped (parity error).  Dot 6 ID bits 1 at ( 81.00 , 61.00 ).\n"
            "WARNING:  Duplicate dot ID.  Dot ID 2, 2 instances, at ( 21.00 , 61.00 ).\n"
            "WARNING:  Duplicate dot ID.  Dot ID 2, 2 instances, at ( 51.00 , 61.00 ).\n"
            "WARNING:  Dot dropped (ID 6 beyond the pattern's 5 dots).  Dot 3 at ( 111.00 , 21.00 ).\n");
  for (int c = 0; c < kChannelCount; ++c) {
    SCOPED_TRACE(kChannelNames[c]);
    ExpectDecoded(extraction.correspondences[c], {0, 0});
  }
  const ExtractionCounts& counts = extraction.extractionCounts[kGreenChannel];
  EXPECT_EQ(counts.baseDots, 11);
  EXPECT_EQ(counts.multipleBitMatches, 1);
  EXPECT_EQ(counts.multipleBaseMatches, 1);
  EXPECT_EQ(counts.parityErrors, 1);
  EXPECT_EQ(counts.duplicateIds, 2);
  EXPECT_EQ(counts.idOutOfRange, 1);
}

// The extraction's settings steer the fixed threshold's pipeline: within a match radius
// of 3 the bit dots 4 and 8 pixels off their base dots belong to none (no multiple matches; those
// base dots decode nothing), and with an all-dots margin of 5 (a cut of 13) the dot of peak 15
// is found too, its ID 3 then held twice.
TEST_F(CaptureSetTest, TheExtractionSettingsAreUsed) {
  WriteChannel("green", {0, 0});
  CaptureExtraction solver = Extraction(true);
  solver.extraction.dotMatchRadius = 3.0;
  solver.extraction.allDotsThresholdMargin = 5;
  bool ok = false;
  const std::string printed = Printed([&] {
    std::string error;
    ok = solver.ExtractCorrespondences(dir_.path().string(), pattern_, &error);
    if (!ok) PrintError(error);
  });
  ASSERT_TRUE(ok) << printed;
  const ExtractionCounts& counts = solver.extractionCounts[kGreenChannel];
  EXPECT_EQ(counts.pixelThreshold, 8);
  EXPECT_EQ(counts.allDotsPixelThreshold, 13);
  EXPECT_EQ(counts.baseDots, 12);
  EXPECT_EQ(counts.multipleBitMatches + counts.multipleBaseMatches, 0) << printed;
  EXPECT_EQ(counts.duplicateIds, 4) << printed;  // IDs 2 and 3, twice each
  EXPECT_EQ(solver.correspondences[kGreenChannel].patternIds, (std::vector<int>{0, 1, 4}));
}

TEST_F(CaptureSetTest, EveryChannelReadsItsOwnCaptures) {
  const cv::Point shifts[kChannelCount] = {{0, 0}, {3, 1}, {-2, 4}};
  for (int c = 0; c < kChannelCount; ++c) WriteChannel(kChannelNames[c], shifts[c]);
  CaptureExtraction extraction = Extraction(false);
  bool ok = false;
  const std::string printed = Printed([&] {
    std::string error;
    ok = extraction.ExtractCorrespondences(dir_.path().string(), pattern_, &error);
    if (!ok) PrintError(error);  // as the operations print it
  });
  ASSERT_TRUE(ok) << printed;
  for (int c = 0; c < kChannelCount; ++c) {
    SCOPED_TRACE(kChannelNames[c]);
    ExpectDecoded(extraction.correspondences[c], shifts[c]);
  }
  const size_t red = printed.find("CHANNEL:  red\n"), green = printed.find("CHANNEL:  green\n"),
               blue = printed.find("CHANNEL:  blue\n");
  EXPECT_TRUE(red < green && green < blue && blue != std::string::npos) << printed;
}

// A crowd of dots lit in random bit captures, and specks: hundreds of warnings of several kinds.
// Each kind prints its first 10 lines, then, when the channel is done, one line with the rest;
// the report's record keeps the first 1,000 and the counts all.
TEST_F(CaptureSetTest, CrowdedCapturesPrintTenWarningsOfEachKindAndOneSummaryLine) {
  cv::RNG rng(3);
  std::vector<cv::Point> dots;
  for (int y = 8; y < camera_.height - 8; y += 12) {
    for (int x = 8; x < camera_.width - 8; x += 12) dots.emplace_back(x, y);
  }
  std::vector<unsigned> words(dots.size());
  for (unsigned& word : words) word = rng.uniform(0, 1 << kBitCaptures);
  auto write = [&](const std::string& name, auto lit, int specks) {
    cv::Mat image(camera_.height, camera_.width, CV_8U, cv::Scalar(kDarkLevel));
    for (size_t i = 0; i < dots.size(); ++i) {
      if (lit(i)) cv::rectangle(image, cv::Rect(dots[i] - cv::Point(1, 1), cv::Size(3, 3)), cv::Scalar(150), cv::FILLED);
    }
    for (int k = 0; k < specks; ++k) image.at<uchar>(rng.uniform(0, image.rows), rng.uniform(0, image.cols)) = 150;
    ASSERT_TRUE(cv::imwrite(dir_.Path(name), image));
  };
  write("blackframe_green.png", [](size_t) { return false; }, 0);
  write("darts_green_all.png", [](size_t) { return true; }, 1500);
  for (int j = 0; j < kBitCaptures; ++j) {
    write("darts_green_" + std::to_string(j) + ".png", [&](size_t i) { return (words[i] >> j & 1) != 0; }, 300);
  }
  CaptureExtraction extraction = Extraction(true);
  bool ok = false;
  std::string error;
  const std::string printed =
      Printed([&] { ok = extraction.ExtractCorrespondences(dir_.path().string(), pattern_, &error); });
  // Random code words decode to nothing usable: the channel is refused after its warnings.
  ASSERT_TRUE(ok || error.find("No dot of the green channel could be decoded") != std::string::npos)
      << printed << error;
  const ExtractionCounts& counts = extraction.extractionCounts[kGreenChannel];

  struct Kind {
    const char* name;
    const char* text;  // a part of its lines' text
    int count;
  };
  const Kind kinds[] = {
      {"too_few_pixels", "Dot dropped due to too few pixels.", counts.tooFewPixels},
      {"sensor_clipping", "Dot dropped: cut by the image edge", counts.sensorClipping},
      {"multiple_bit_matches", "matched multiple bit code dots", counts.multipleBitMatches},
      {"multiple_base_matches", "matched multiple base dots", counts.multipleBaseMatches},
      {"parity_errors", "(parity error)", counts.parityErrors},
      {"duplicate_ids", "Duplicate dot ID", counts.duplicateIds},
      {"id_out_of_range", "beyond the pattern", counts.idOutOfRange},
  };
  std::istringstream lines(printed);
  std::map<std::string, int> printedOf;
  for (std::string line; std::getline(lines, line);) {
    for (const Kind& kind : kinds) printedOf[kind.name] += line.find(kind.text) != std::string::npos;
  }
  int summarised = 0;
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    EXPECT_EQ(printedOf[kind.name], std::min(kind.count, 10));
    const std::string summary =
        "... and " + std::to_string(kind.count - 10) + " more " + kind.name + " warnings (see the report)\n";
    EXPECT_EQ(printed.find(summary) != std::string::npos, kind.count > 10) << summary;
    summarised += kind.count > 10;
    const auto kept = std::find_if(counts.warnings.Kinds().begin(), counts.warnings.Kinds().end(),
                                   [&](const CappedWarnings::Kind& k) { return k.name == kind.name; });
    if (kind.count == 0) {
      EXPECT_EQ(kept, counts.warnings.Kinds().end());
      continue;
    }
    ASSERT_NE(kept, counts.warnings.Kinds().end());
    EXPECT_EQ(kept->count, kind.count);
    EXPECT_EQ(kept->lines.size(), static_cast<size_t>(std::min(kind.count, 1000)));
    EXPECT_NE(printed.find(kept->lines.front() + "\n"), std::string::npos);
  }
  EXPECT_GE(summarised, 3) << printed;
  EXPECT_GT(counts.tooFewPixels, 1000);
}

// With the cut above every dot the solve would only find no dots; the extraction says why.
TEST_F(CaptureSetTest, AThresholdAboveEveryDotIsNamedAsTheReason) {
  WriteChannel("green", {0, 0});
  CaptureExtraction extraction = Extraction(true);
  extraction.dotBrightnessThreshold = 250;
  std::string error;
  Printed([&] { EXPECT_FALSE(extraction.ExtractCorrespondences(dir_.path().string(), pattern_, &error)); });
  EXPECT_EQ(error.rfind("ERROR:  No dot correspondences to solve the green channel with.\n    no dot of "
                        "darts_green_all.png was brighter than the threshold ( 260 above the dark frame ): ",
                        0),
            0u)
      << error;
  EXPECT_NE(error.find("lower \"dot_brightness_threshold\" or use \"auto\""), std::string::npos) << error;
}

TEST_F(CaptureSetTest, AMissingCaptureEndsTheExtraction) {
  // The last bit capture is darts_<c>_3: K = 4 for five dots; a fifth is never read.
  const std::pair<const char*, int> missing[] = {
      {"blackframe_red.png", 0}, {"darts_green_all.png", 1}, {"darts_blue_3.png", 2}};
  for (const auto& [file, channel] : missing) {
    SCOPED_TRACE(file);
    for (int c = 0; c < kChannelCount; ++c) WriteChannel(kChannelNames[c], {0, 0});
    ASSERT_TRUE(std::filesystem::remove(dir_.Path(file)));
    CaptureExtraction extraction = Extraction(false);
    bool ok = true;
    const std::string printed =
        Printed([&] {
    std::string error;
    ok = extraction.ExtractCorrespondences(dir_.path().string(), pattern_, &error);
    if (!ok) PrintError(error);  // as the operations print it
  });
    EXPECT_FALSE(ok);
    const std::string error =
        "ERROR:  Could not read input image ( " + JoinPath(dir_.path().string(), file) +
        " ).\n    no such file: the captures are PNG files named blackframe_<colour>.png, darts_<colour>_all.png and "
        "darts_<colour>_<bit>.png\n";
    ASSERT_GE(printed.size(), error.size());
    EXPECT_EQ(printed.substr(printed.size() - error.size()), error);
    // Channels read before the failure keep their correspondences.
    for (int c = 0; c < channel; ++c) ExpectDecoded(extraction.correspondences[c], {0, 0});
    EXPECT_TRUE(extraction.correspondences[channel].imagePoints.empty());
  }
}

TEST_F(CaptureSetTest, RefusesCapturesOfAnotherSizeAndUndecodablePatterns) {
  WriteChannel("green", {0, 0});
  ASSERT_TRUE(cv::imwrite(dir_.Path("darts_green_2.png"), cv::Mat(119, 160, CV_8U, cv::Scalar(0))));
  CaptureExtraction extraction = Extraction(true);
  bool ok = true;
  std::string printed = Printed([&] {
    std::string error;
    ok = extraction.ExtractCorrespondences(dir_.path().string(), pattern_, &error);
    if (!ok) PrintError(error);  // as the operations print it
  });
  EXPECT_FALSE(ok);
  EXPECT_NE(printed.find("ERROR:  Capture ( " + dir_.Path("darts_green_2.png") +
                         " ) is 160 x 119; the camera's images are 160 x 120.\n"),
            std::string::npos)
      << printed;

  DotPattern empty;
  printed = Printed([&] {
    std::string error;
    ok = extraction.ExtractCorrespondences(dir_.path().string(), empty, &error);
    if (!ok) PrintError(error);  // as the operations print it
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(printed, "ERROR:  Cannot decode a pattern of 0 dots: bit codes hold 1 to 32767.\n");
}

}  // namespace

}  // namespace tessen
