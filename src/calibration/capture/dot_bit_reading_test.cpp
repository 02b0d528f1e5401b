#include "calibration/capture/dot_bit_reading.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <random>
#include <vector>

#include "calibration/capture/dot_decoding.h"
#include "calibration/pattern/bit_code_images.h"
#include "calibration/setup/calibration_solver.h"

namespace tessen {

namespace {

// The brightness of 300 dots, each lit by its code in the bit captures: a dot height of
// `height` above a background that differs from dot to dot, noise sigma 1.
struct Readings {
  DotList dots;
  std::vector<float> allDots;
  std::vector<std::vector<float>> bits;
};

Readings Simulate(int dots, int codeBits, double height, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::uniform_real_distribution<double> background(2.0, 9.0);
  Readings r;
  r.bits.assign(static_cast<size_t>(codeBits) + 1, {});
  for (int id = 0; id < dots; ++id) {
    r.dots.emplace_back(20.0 * (id % 20), 20.0 * (id / 20));
    const double level = background(random);
    r.allDots.push_back(static_cast<float>(level + height + noise(random)));
    const uint32_t word = bitCodeWord(id, codeBits);
    for (int b = 0; b <= codeBits; ++b) {
      r.bits[static_cast<size_t>(b)].push_back(
          static_cast<float>(level + (((word >> b) & 1) ? height : 0.0) + noise(random)));
    }
  }
  return r;
}

}  // namespace

// Dots 7 noise sigmas high are decoded from their brightness alone, whatever their background;
// noise blobs (all captures at the background) get no ID, most of them as unclear.
TEST(ReadDotIds, DecodesFaintDotsAndRefusesNoise) {
  const int dots = 300, codeBits = bitCodeBits(dots);
  Readings r = Simulate(dots, codeBits, 7.0, 5);
  const size_t blobs = 20;
  std::mt19937 random(9);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (size_t k = 0; k < blobs; ++k) {
    r.dots.emplace_back(500.0 + 20 * k, 500.0);
    r.allDots.push_back(static_cast<float>(5.0 + 3.0 + noise(random)));  // just above a cut
    for (std::vector<float>& bit : r.bits) bit.push_back(static_cast<float>(5.0 + noise(random)));
  }
  ExtractionCounts counts;
  std::vector<double> unlit;
  testing::internal::CaptureStdout();
  const std::vector<int32_t> ids = ReadDotIds(r.dots, r.allDots, r.bits, 1.0, unlit, &counts);
  counts.warnings.PrintSummary();
  testing::internal::GetCapturedStdout();
  int right = 0;
  for (int id = 0; id < dots; ++id) right += ids[static_cast<size_t>(id)] == id;
  EXPECT_GE(right, dots - 3);
  for (size_t k = 0; k < blobs; ++k) EXPECT_EQ(ids[dots + k], kNoDotId);
  EXPECT_GE(counts.unclearBits, static_cast<int>(blobs) / 2);  // the rest fail the parity check
  ASSERT_EQ(unlit.size(), r.dots.size());
}

// A dot lit in every bit capture has no unlit level: dropped as unclear; too many bit captures
// decode nothing.
TEST(ReadDotIds, EdgeCases) {
  const std::vector<std::vector<float>> allLit(4, std::vector<float>{10.0f});
  std::vector<double> unlit;
  ExtractionCounts counts;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ReadDotIds({{5, 5}}, {10.0f}, allLit, 1.0, unlit, &counts), std::vector<int32_t>{kNoDotId});
  EXPECT_EQ(ReadDotIds({{5, 5}}, {10.0f}, std::vector<std::vector<float>>(17, {0.0f}), 1.0, unlit, &counts),
            std::vector<int32_t>{kNoDotId});
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(counts.unclearBits, 1);
}

// Bilinear sampling agrees with OpenCV's sub-pixel patch; outside the image is 0.
TEST(SampleAtDots, AgreesWithGetRectSubPix) {
  cv::Mat image(40, 50, CV_32F);
  cv::randu(image, 0.0, 100.0);
  const DotList dots = {{3.25, 7.5}, {20.9, 30.1}, {48.5, 38.75}, {-3.0, 5.0}};
  const cv::Point2d shift(0.5, -0.25);
  const std::vector<float> values = SampleAtDots(image, dots, shift);
  for (size_t i = 0; i < 3; ++i) {
    cv::Mat patch;
    cv::getRectSubPix(image, cv::Size(1, 1), cv::Point2f(dots[i].x + shift.x, dots[i].y + shift.y), patch, CV_32F);
    EXPECT_NEAR(values[i], patch.at<float>(0, 0), 1e-3) << i;
  }
  EXPECT_EQ(values[3], 0.0f);
}

// The shift is the median offset of bit dots from their base dots: a stray spot or a missing dot
// does not move it; too few pairs give none.
TEST(CaptureShift, MedianOffsetOfPairedDots) {
  DotList base, bits;
  for (int i = 0; i < 60; ++i) {
    base.emplace_back(15.0 * (i % 10), 15.0 * (i / 10));
    if (i % 2) bits.push_back(base.back() + cv::Point2d(0.75, -0.5));
  }
  bits.emplace_back(400.0, 400.0);    // far from every base dot
  bits.push_back(base[0] + cv::Point2d(4.0, 4.0));  // a stray spot near one
  const cv::Point2d shift = CaptureShift(base, bits);
  EXPECT_DOUBLE_EQ(shift.x, 0.75);
  EXPECT_DOUBLE_EQ(shift.y, -0.5);
  EXPECT_EQ(CaptureShift(base, DotList(bits.begin(), bits.begin() + 5)), cv::Point2d());
  EXPECT_EQ(CaptureShift({}, bits), cv::Point2d());
}

}  // namespace tessen
