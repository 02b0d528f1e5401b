#include "calibration/capture/dot_matched_filter.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "calibration/capture/dot_extraction.h"
#include "calibration/capture/testing/identity_undistortion.h"
#include "calibration/capture/dot_threshold.h"

namespace tessen {

namespace {

// A black frame and an all-dots capture (800 x 600) whose difference has Gaussian noise `noise`,
// with Gaussian spots of deviation `spot` and height `peak` on a 50-pixel grid, offset by a
// quarter pixel so that a centroid rounded to the pixel would be seen.
struct Photographs {
  cv::Mat capture, dark;
  std::vector<cv::Point2d> spots;
};
Photographs MakeFaintSpots(double noise, double spot, double peak) {
  const cv::Size size(800, 600);
  cv::RNG rng(11);
  cv::Mat light(size, CV_32F, cv::Scalar(30.0));
  Photographs p;
  for (int gy = 50; gy < size.height - 40; gy += 50) {
    for (int gx = 50; gx < size.width - 40; gx += 50) {
      const cv::Point2d c(gx + 0.25, gy - 0.25);
      p.spots.push_back(c);
      for (int y = gy - 15; y <= gy + 15; ++y) {
        for (int x = gx - 15; x <= gx + 15; ++x) {
          const double r2 = (x - c.x) * (x - c.x) + (y - c.y) * (y - c.y);
          light.at<float>(y, x) += static_cast<float>(peak * std::exp(-r2 / (2 * spot * spot)));
        }
      }
    }
  }
  auto photograph = [&](const cv::Mat& lit) {
    cv::Mat n(size, CV_32F);
    rng.fill(n, cv::RNG::NORMAL, 0.0, noise / std::sqrt(2.0));
    cv::Mat out;
    cv::Mat(lit + n).convertTo(out, CV_8U);
    return out;
  };
  p.dark = photograph(cv::Mat(size, CV_32F, cv::Scalar(30.0)));
  p.capture = photograph(light);
  return p;
}

// Blurred dots two noise sigmas high in every pixel: a single-pixel cut above the noise finds
// almost none, the matched filter all of them, at their centres, and nothing else.
TEST(MatchedFilter, FindsFaintBlurredDotsThatASinglePixelCutLoses) {
  struct Case {
    double noise, spot, peak;
  };
  for (const Case& c : {Case{7.0, 3.4, 14.0}, Case{5.0, 2.0, 20.0}, Case{0.7, 1.5, 150.0}}) {
    SCOPED_TRACE(testing::Message() << "noise " << c.noise << ", spot " << c.spot << ", peak " << c.peak);
    const Photographs p = MakeFaintSpots(c.noise, c.spot, c.peak);
    EXPECT_NEAR(MeasureSpotSigma(DarkSubtracted(p.capture, p.dark)), c.spot, 0.25 * c.spot);

    ExtractionCounts counts;
    testing::internal::CaptureStdout();
    const MatchedFilterCut filter = ChooseMatchedFilterCut(p.capture, p.dark, counts);
    const cv::Mat map = IdentityMap(p.capture.size());
    std::vector<DotList> lists;
    std::string error;
    const cv::Mat smoothed = SmoothOverDot(DarkSubtracted(p.capture, p.dark), filter.sigma);
    ASSERT_TRUE(ExtractImageDots({PrepareDotImageFromSmoothed(smoothed, filter, false, map, cv::Mat())}, lists,
                                 &counts, &error));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Dot threshold (auto): "), std::string::npos) << printed;
    EXPECT_EQ(counts.smoothingSigma, filter.sigma);

    ASSERT_EQ(lists[0].size(), p.spots.size()) << printed;
    double worst = 0;
    for (const cv::Point2d& found : lists[0]) {
      double nearest = HUGE_VAL;
      for (const cv::Point2d& spot : p.spots) nearest = std::min(nearest, cv::norm(found - spot));
      worst = std::max(worst, nearest);
    }
    // The Cramér-Rao bound of a Gaussian spot's position per axis is noise sqrt(8 pi) / (2 pi peak)
    // (0.40 px in the faintest case); of some 150 dots none lies far beyond 4 of it (in 2-D).
    const double bound = c.noise * std::sqrt(8 * M_PI) / (2 * M_PI * c.peak);
    EXPECT_LT(worst, 5 * bound + 0.05);

    if (c.noise > 6) {  // the single-pixel cut of the same captures loses most of them
      const int threshold = AutoDotThreshold(MeasureCaptureBrightness(p.capture, p.dark));
      std::vector<DotList> raw;
      testing::internal::CaptureStdout();
      ASSERT_TRUE(ExtractImageDots({PrepareDotImage(p.capture, p.dark, threshold + 10, map, cv::Mat())}, raw, nullptr,
                                   &error));
      testing::internal::GetCapturedStdout();
      EXPECT_LT(raw[0].size(), p.spots.size() / 2);
    }
  }
}

}  // namespace

}  // namespace tessen

namespace tessen {

namespace {

// A black frame = fixed offsets + its own read noise + hot pixels; an all-dots capture with the
// same offsets and hot pixels and fresh read noise.
// The difference and its smoothing, computed in one pass and in bands of rows on every core,
// are those of converting both to float, subtracting, and filtering the whole image at once,
// bit for bit (heights that are no multiple of the bands, one more than one, and narrow images).
TEST(MatchedFilter, DifferenceAndSmoothingAreTheWholeImagesBitForBit) {
  cv::RNG rng(3);
  for (const cv::Size size : {cv::Size(301, 203), cv::Size(50, 129), cv::Size(40, 7), cv::Size(1, 130),
                              cv::Size(31, 300)}) {
    cv::Mat capture(size, CV_8U), darkBytes(size, CV_8U), darkFloat(size, CV_32F);
    rng.fill(capture, cv::RNG::UNIFORM, 0, 256);
    rng.fill(darkBytes, cv::RNG::UNIFORM, 0, 256);
    rng.fill(darkFloat, cv::RNG::UNIFORM, -5.0, 40.0);
    for (const cv::Mat& dark : {darkBytes, darkFloat}) {
      cv::Mat c, k, want;
      capture.convertTo(c, CV_32F);
      dark.convertTo(k, CV_32F);
      cv::subtract(c, k, want);
      const cv::Mat difference = DarkSubtracted(capture, dark);
      ASSERT_EQ(difference.type(), CV_32F);
      EXPECT_EQ(cv::norm(difference, want, cv::NORM_INF), 0.0) << size;
      for (const double sigma : {0.8, 1.6, 3.0}) {
        cv::Mat whole;
        cv::GaussianBlur(want, whole, cv::Size(), sigma, sigma, cv::BORDER_REFLECT);
        const cv::Mat smoothed = SmoothOverDot(difference, sigma);
        ASSERT_EQ(smoothed.size(), whole.size());
        EXPECT_EQ(std::memcmp(smoothed.data, whole.data, whole.total() * whole.elemSize()), 0) << size << sigma;
      }
    }
  }
}

TEST(QuietBlackFrame, SmoothsAwayReadNoiseButKeepsHotPixelsAndFixedOffsets) {
  struct Case {
    double read, fixed;
    bool smoothed;
  };
  for (const Case& c : {Case{5.0, 1.0, true}, Case{0.7, 1.5, false}}) {
    SCOPED_TRACE(testing::Message() << "read noise " << c.read << ", fixed offsets " << c.fixed);
    const cv::Size size(400, 300);
    cv::RNG rng(4);
    cv::Mat offsets(size, CV_32F), noise(size, CV_32F);
    rng.fill(offsets, cv::RNG::NORMAL, 20.0, c.fixed);
    auto photograph = [&]() {
      rng.fill(noise, cv::RNG::NORMAL, 0.0, c.read);
      cv::Mat out;
      cv::Mat(offsets + noise).convertTo(out, CV_8U);
      out.at<uchar>(100, 100) = 200;  // a hot pixel
      return out;
    };
    const cv::Mat black = photograph(), all = photograph();
    const cv::Mat quiet = QuietBlackFrame(black, all);
    ASSERT_EQ(quiet.type(), CV_32FC1);
    EXPECT_EQ(quiet.at<float>(100, 100), 200.0f);
    cv::Mat blackF;
    black.convertTo(blackF, CV_32F);
    // What subtracting it leaves of the black frame's read noise and the fixed offsets.
    cv::Scalar mean, deviation;
    cv::meanStdDev(cv::Mat(quiet - offsets)(cv::Rect(20, 20, 360, 260)), mean, deviation);
    if (c.smoothed) {
      EXPECT_LT(deviation[0], 0.5 * c.read);
    } else {
      EXPECT_EQ(cv::norm(quiet, blackF, cv::NORM_INF), 0.0);
    }
  }
}

}  // namespace

}  // namespace tessen
