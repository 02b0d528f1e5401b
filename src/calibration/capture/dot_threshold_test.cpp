#include "calibration/capture/dot_threshold.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "calibration/capture/dot_extraction.h"
#include "calibration/capture/testing/identity_undistortion.h"

namespace tessen {

namespace {

// A black frame and an all-dots capture of 640 x 480 with known properties: both carry the same
// sensor dark level (30) and each its own Gaussian noise of `noise` / sqrt(2), so their
// difference has noise `noise`; the capture adds `ambient` (plus `gradient` from the left edge
// to the right) and Gaussian spots (sigma 1.5) of height `peak` on a 40-pixel grid that keeps
// clear of the right-most 80 columns and the bottom 80 rows, where the background is measured
// independently.
struct Photographs {
  cv::Mat capture, dark;
};
Photographs MakePhotographs(double noise, double ambient, double gradient, double peak, uint64_t seed = 7) {
  const cv::Size size(640, 480);
  cv::RNG rng(seed);
  cv::Mat sensor(size, CV_32F, cv::Scalar(30.0));
  cv::Mat light(size, CV_32F, cv::Scalar(0.0));
  for (int x = 0; x < size.width; ++x) light.col(x) += ambient + gradient * (x / (size.width - 1.0));
  for (int y = 20; y < size.height - 80; y += 40) {
    for (int x = 20; x < size.width - 80; x += 40) {
      for (int dy = -6; dy <= 6; ++dy) {
        for (int dx = -6; dx <= 6; ++dx) {
          light.at<float>(y + dy, x + dx) += static_cast<float>(peak * std::exp(-(dx * dx + dy * dy) / (2 * 1.5 * 1.5)));
        }
      }
    }
  }
  auto photograph = [&](const cv::Mat& lit) {
    cv::Mat n(size, CV_32F);
    rng.fill(n, cv::RNG::NORMAL, 0.0, noise / std::sqrt(2.0));
    cv::Mat out;
    cv::Mat(sensor + lit + n).convertTo(out, CV_8U);  // rounds and saturates
    return out;
  };
  Photographs p;
  p.dark = photograph(cv::Mat::zeros(size, CV_32F));
  p.capture = photograph(light);
  return p;
}

// The independent measure: mean and standard deviation of capture - dark in a dot-free region.
void MeasureRegion(const Photographs& p, const cv::Rect& region, double& mean, double& sigma) {
  cv::Mat d;
  cv::subtract(p.capture(region), p.dark(region), d, cv::noArray(), CV_32F);
  cv::Scalar m, s;
  cv::meanStdDev(d, m, s);
  mean = m[0];
  sigma = s[0];
}

TEST(MeasureCaptureBrightness, FindsTheNoiseTheBackgroundAndTheDotPeaks) {
  struct Case {
    double noise, ambient, gradient, peak;
    double noiseTolerance, levelTolerance;  // relative, and in sigmas
  };
  const Case cases[] = {
      {1.0, 0, 0, 200, 0.12, 0.3},   // an ideal camera
      {5.6, 0, 0, 210, 0.12, 0.3},   // a noisy one
      {5.0, 20, 0, 150, 0.12, 0.3},  // noise and light the black frame does not remove
      // Uneven ambient light and faint dots: a tile spans 6 grey levels of the slope, which
      // reads as noise, and its level is that of its own middle.
      {2.0, 10, 30, 60, 0.35, 1.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "noise " << c.noise << " ambient " << c.ambient << " gradient " << c.gradient
                                    << " peak " << c.peak);
    const Photographs p = MakePhotographs(c.noise, c.ambient, c.gradient, c.peak);
    const CaptureBrightness b = MeasureCaptureBrightness(p.capture, p.dark);
    // The brightest background is at the right edge, in the dot-free strip.
    double mean, sigma;
    MeasureRegion(p, cv::Rect(640 - 40, 0, 40, 480), mean, sigma);
    EXPECT_NEAR(b.noiseSigma, sigma, c.noiseTolerance * sigma + 0.1);
    EXPECT_NEAR(b.backgroundLevel, mean, c.levelTolerance * sigma + 0.3);
    // A spot centred on a pixel peaks at its height over the background, give or take the noise;
    // the median dot lies in the grid's column at x = 300.
    EXPECT_NEAR(b.dotPeaks, c.ambient + c.gradient * 300 / 639 + c.peak, 1.5 * c.noise + 1.5);
  }
}

TEST(MeasureCaptureBrightness, NoDotsAndNoLightMeasureAsNone) {
  const Photographs p = MakePhotographs(3.0, 0, 0, 0);
  const CaptureBrightness b = MeasureCaptureBrightness(p.capture, p.dark);
  EXPECT_EQ(b.dotPeaks, 0.0);
  EXPECT_NEAR(b.noiseSigma, 3.0, 0.3);
  // Black photographs: no noise, no light.
  const cv::Mat black(100, 100, CV_8U, cv::Scalar(0));
  const CaptureBrightness none = MeasureCaptureBrightness(black, black);
  EXPECT_NEAR(none.backgroundLevel, 0.0, 0.5);
  EXPECT_LT(none.noiseSigma, 0.2);
  EXPECT_EQ(none.dotPeaks, 0.0);
}

TEST(AutoDotThreshold, LevelPlusFiveSigmasOrATenthOfTheDotsHeight) {
  struct Case {
    CaptureBrightness b;
    int threshold;
  };
  const Case cases[] = {
      {{0.0, 5.6, 210.0}, 28},    // noise decides: 5 x 5.6 = 28 > 21
      {{20.0, 1.0, 240.0}, 42},   // the dots decide: 20 + 22 > 20 + 5
      {{0.0, 1.0, 66.0}, 7},      // faint dots on a quiet camera: 6.6
      {{5.0, 2.0, 0.0}, 15},      // no dots: noise alone
      {{250.0, 5.0, 255.0}, 245}, // the all-dots capture's cut (10 higher) must stay a grey level
      {{-3.0, 0.1, 0.0}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AutoDotThreshold(c.b), c.threshold)
        << c.b.backgroundLevel << " " << c.b.noiseSigma << " " << c.b.dotPeaks;
  }
}

// The chosen cut keeps noise of sigma 5 over ambient light 20 out of a full-size capture
// entirely (no component at all, not even a dropped one), while faint dots on a quiet camera
// (peaks 42: the blue channel at 30 % exposure) are all found.
TEST(AutoDotThreshold, CutsTheNoiseAndKeepsFaintDots) {
  const cv::Size size(1920, 1080);
  const cv::Mat map1 = IdentityMap(size), map2;
  {
    cv::RNG rng(11);
    cv::Mat noiseDark(size, CV_32F), noiseLit(size, CV_32F);
    rng.fill(noiseDark, cv::RNG::NORMAL, 0.0, 5.0);
    rng.fill(noiseLit, cv::RNG::NORMAL, 0.0, 5.0);
    cv::Mat dark, lit;
    cv::Mat(noiseDark + 10.0).convertTo(dark, CV_8U);
    cv::Mat(noiseLit + 30.0).convertTo(lit, CV_8U);
    const CaptureBrightness b = MeasureCaptureBrightness(lit, dark);
    const int threshold = AutoDotThreshold(b);
    SCOPED_TRACE(threshold);
    std::vector<DotList> lists;
    ExtractionCounts counts;
    std::string error;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ExtractImageDots({PrepareDotImage(lit, dark, threshold + 10, map1, map2),
                                  PrepareDotImage(lit, dark, threshold, map1, map2)},
                                 lists, &counts, &error))
        << error;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(lists[0].size() + lists[1].size() + counts.tooFewPixels, 0u);
  }
  {
    const Photographs p = MakePhotographs(1.0, 0, 0, 42);
    const int threshold = AutoDotThreshold(MeasureCaptureBrightness(p.capture, p.dark));
    const cv::Mat identity = IdentityMap(p.capture.size());
    std::vector<DotList> lists;
    testing::internal::CaptureStdout();
    std::string error;
    ASSERT_TRUE(
        ExtractImageDots({PrepareDotImage(p.capture, p.dark, threshold + 10, identity, cv::Mat())}, lists, nullptr, &error))
        << error;
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(lists[0].size(), 14u * 10u) << "threshold " << threshold << "\n" << printed;
  }
}

TEST(ChooseDotThreshold, PrintsTheAutoChoiceOrWarnsOfAFixedOneInTheNoise) {
  const Photographs noisy = MakePhotographs(5.6, 0, 0, 210);
  ExtractionCounts counts;
  testing::internal::CaptureStdout();
  const int chosen = ChooseDotThreshold(noisy.capture, noisy.dark, 12, true, counts);
  const std::string autoLine = testing::internal::GetCapturedStdout();
  char expected[128];
  std::snprintf(expected, sizeof expected, "Dot threshold (auto): %d (background noise σ %.1f, dot peaks ~%.0f)\n",
                chosen, counts.brightness.noiseSigma, counts.brightness.dotPeaks);
  EXPECT_EQ(autoLine, expected);
  EXPECT_EQ(counts.pixelThreshold, chosen);
  EXPECT_EQ(counts.allDotsPixelThreshold, chosen + 10);
  EXPECT_GE(chosen, 25);
  EXPECT_LE(chosen, 32);

  // A fixed threshold is kept; within 4 sigmas it gets one warning naming the noise and the choice.
  testing::internal::CaptureStdout();
  EXPECT_EQ(ChooseDotThreshold(noisy.capture, noisy.dark, 12, false, counts), 12);
  const std::string warning = testing::internal::GetCapturedStdout();
  char expectedWarning[256];
  std::snprintf(expectedWarning, sizeof expectedWarning,
                "WARNING:  Dot threshold 12 is less than 4 noise sigmas above the background (noise σ %.1f, background "
                "%.1f): the noise will be taken for dots; try %d, or \"auto\".\n",
                counts.brightness.noiseSigma, counts.brightness.backgroundLevel, chosen);
  EXPECT_EQ(warning, expectedWarning);
  EXPECT_EQ(counts.pixelThreshold, 12);
  EXPECT_EQ(counts.allDotsPixelThreshold, 22);

  testing::internal::CaptureStdout();
  EXPECT_EQ(ChooseDotThreshold(noisy.capture, noisy.dark, 30, false, counts), 30);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // Nothing but noise: said so in place of the peaks.
  const Photographs blank = MakePhotographs(2.0, 0, 0, 0);
  testing::internal::CaptureStdout();
  ChooseDotThreshold(blank.capture, blank.dark, 0, true, counts);
  const std::string none = testing::internal::GetCapturedStdout();
  EXPECT_NE(none.find(", no dots above the noise)\n"), std::string::npos) << none;
}

}  // namespace

}  // namespace tessen
