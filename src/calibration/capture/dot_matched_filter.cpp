/*
 * Turns one channel's captures into 8-bit prepared dot images by a matched filter, the "auto"
 * pipeline's replacement for PrepareDotImage's fixed cut. ChooseMatchedFilterCut runs first on the
 * all-dots capture: it dark-subtracts it in float, measures the dots' spot size, smooths over that
 * size and sets the pixel cut and the bit captures' cut from the smoothed brightness. The
 * MatchedFilterCut it returns then drives PrepareDotImageFromSmoothed for every capture of the
 * channel. QuietBlackFrame and SmoothOverDot are shared steps, and MeasureSpotSigma turns
 * half-height areas into a spot sigma.
 */
#include "calibration/capture/dot_matched_filter.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "calibration/camera/undistortion.h"
#include "calibration/capture/dot_extraction.h"
#include "calibration/capture/dot_threshold.h"

namespace tessen {

cv::Mat DarkSubtracted(const cv::Mat& capture, const cv::Mat& dark) {
  // Both converted to float and subtracted in one pass (the conversions are exact).
  cv::Mat d;
  // In float the difference keeps its negative values, where PrepareDotImage's 8-bit subtraction
  // saturates at 0, so the noise and background measured later see both sides.
  cv::subtract(capture, dark, d, cv::noArray(), CV_32F);
  return d;
}

cv::Mat QuietBlackFrame(const cv::Mat& blackFrame, const cv::Mat& allDotsCapture, double hotPixelSigmas) {
  cv::Mat dark;
  blackFrame.convertTo(dark, CV_32F);
  const double differenceNoise = MeasureCaptureBrightness(allDotsCapture, blackFrame).noiseSigma;
  const double blackNoise =
      MeasureCaptureBrightness(blackFrame, cv::Mat::zeros(blackFrame.size(), blackFrame.type())).noiseSigma;
  // When the all-dots difference is no noisier than the black frame alone, smoothing the dark
  // gains nothing and the dark is used as read; a NaN noise also lands here.
  if (!(differenceNoise > blackNoise)) return dark;
  cv::Mat median;
  cv::medianBlur(blackFrame, median, 3);
  cv::Mat medianF;
  median.convertTo(medianF, CV_32F);
  // A pixel counts as hot when it rises above its 3 x 3 median by more than hotPixelSigmas noise
  // sigmas, the sigma floored at 1: with a noise of 0.4 and 5 sigmas the margin is 5 grey levels.
  const cv::Mat hot = dark - medianF > hotPixelSigmas * std::max(blackNoise, 1.0);
  cv::Mat clean = dark.clone();
  medianF.copyTo(clean, hot);
  cv::Mat quiet;
  cv::GaussianBlur(clean, quiet, cv::Size(), kDarkSmoothingSigma, kDarkSmoothingSigma, cv::BORDER_REFLECT);
  // Hot pixels get their raw dark value back after the blur, so a fixed hot pixel is subtracted in
  // full while the rest subtract a smoothed dark that adds no black-frame noise.
  dark.copyTo(quiet, hot);
  return quiet;
}

cv::Mat SmoothOverDot(const cv::Mat& difference, double sigma) {
  cv::Mat s(difference.size(), difference.type());
  // In bands of rows on every core (OpenCV's filter runs on one): a band of the image, not
  // isolated from it, is filtered with the rows around it, so the result is the whole image's
  // bit for bit. Bands are at least kBandRows tall (the last takes the rest) and images narrower
  // than kMinBandColumns are filtered whole: OpenCV filters an image of one row or column as a
  // line.
  constexpr int kBandRows = 64, kMinBandColumns = 32;
  const int bands = difference.cols < kMinBandColumns ? 1 : std::max(1, difference.rows / kBandRows);
  cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
    for (int b = range.start; b < range.end; ++b) {
      // With 200 rows there are 3 bands, rows 0..64, 64..128 and 128..200.
      const cv::Range rows(b * kBandRows, b + 1 == bands ? difference.rows : (b + 1) * kBandRows);
      cv::Mat out = s.rowRange(rows);
      cv::GaussianBlur(difference.rowRange(rows), out, cv::Size(), sigma, sigma, cv::BORDER_REFLECT);
    }
  });
  return s;
}

namespace {

double MeasureSpotSigmaAt(const cv::Mat& difference, double first, int minDotPixels) {
  const cv::Mat s = SmoothOverDot(difference, first);
  const CaptureBrightness b = MeasureSmoothedBrightness(s, minDotPixels);
  // The cut is at least 1 grey level above the background, even when the measured noise is 0.
  const double cut = b.backgroundLevel + std::max(kSpotCutSigmas * b.noiseSigma, 1.0);
  cv::Mat labels, stats, centroids;
  const int labelCount = cv::connectedComponentsWithStats(s > cut, labels, stats, centroids, 8, CV_32S);
  std::vector<float> peak(static_cast<size_t>(labelCount), -HUGE_VALF);
  for (int y = 0; y < s.rows; ++y) {
    const int32_t* label = labels.ptr<int32_t>(y);
    const float* value = s.ptr<float>(y);
    for (int x = 0; x < s.cols; ++x) {
      if (label[x] != 0) peak[static_cast<size_t>(label[x])] = std::max(peak[static_cast<size_t>(label[x])], value[x]);
    }
  }
  // Each component's half height; the ones whose half height is below the cut are not whole there.
  std::vector<float> half(static_cast<size_t>(labelCount), HUGE_VALF);
  for (int l = 1; l < labelCount; ++l) {
    const double h = b.backgroundLevel + 0.5 * (peak[static_cast<size_t>(l)] - b.backgroundLevel);
    // Only a component whose half height lies above the cut and that has minDotPixels pixels is
    // measured; its pixels at or above half height give the area at half maximum.
    if (h > cut && stats.at<int>(l, cv::CC_STAT_AREA) >= minDotPixels) {
      half[static_cast<size_t>(l)] = static_cast<float>(h);
    }
  }
  std::vector<int> area(static_cast<size_t>(labelCount), 0);
  for (int y = 0; y < s.rows; ++y) {
    const int32_t* label = labels.ptr<int32_t>(y);
    const float* value = s.ptr<float>(y);
    for (int x = 0; x < s.cols; ++x) {
      if (label[x] != 0 && value[x] >= half[static_cast<size_t>(label[x])]) ++area[static_cast<size_t>(label[x])];
    }
  }
  std::vector<double> spots;
  for (int l = 1; l < labelCount; ++l) {
    if (half[static_cast<size_t>(l)] == HUGE_VALF) continue;
    // For a Gaussian of sigma t the half-maximum disc has area 2 pi ln2 t^2; the smoothed spot's
    // variance is the spot's plus first^2. An area of 50 at first = 2 gives t^2 = 11.48 and a spot
    // sigma of sqrt(7.48) = 2.73.
    const double t2 = area[static_cast<size_t>(l)] / (2.0 * M_PI * std::log(2.0));
    spots.push_back(std::sqrt(std::max(t2 - first * first, 0.0)));
  }
  if (spots.empty()) return 0.0;
  // The median spot sigma, the upper of the middle two for an even count, so a few merged or cut
  // dots don't move it.
  const auto middle = spots.begin() + static_cast<std::ptrdiff_t>(spots.size() / 2);
  std::nth_element(spots.begin(), middle, spots.end());
  return *middle;
}

}  // namespace

double MeasureSpotSigma(const cv::Mat& difference, int minDotPixels) {
  // Tried in the order of kSpotSearchSigmas; the first smoothing that yields any whole spot
  // decides, and 0 means none did.
  for (const double first : kSpotSearchSigmas) {
    const double spot = MeasureSpotSigmaAt(difference, first, minDotPixels);
    if (spot > 0) return spot;
  }
  return 0.0;
}

MatchedFilterCut ChooseMatchedFilterCut(const cv::Mat& allDotsCapture, const cv::Mat& blackFrame,
                                        ExtractionCounts& counts, const ExtractionSettings& settings) {
  MatchedFilterCut filter;
  const cv::Mat d = DarkSubtracted(allDotsCapture, blackFrame);
  const double spot = MeasureSpotSigma(d, settings.minDotPixels);
  // Without a measured spot the first smoothing sigma is used; either way the settings' range
  // bounds it.
  filter.sigma = std::clamp(spot > 0 ? spot : kFirstSmoothingSigma, settings.minSmoothingSigma, settings.maxSmoothingSigma);
  filter.smoothed = SmoothOverDot(d, filter.sigma);
  const CaptureBrightness& b = filter.brightness = MeasureSmoothedBrightness(filter.smoothed, settings.minDotPixels);
  const double height = std::max(b.dotPeaks - b.backgroundLevel, 0.0);
  const auto cutAt = [&](double sigmas) {
    // The cut is whichever is higher of the noise margin and the given fraction of the dot height,
    // then held inside the auto-threshold range.
    return std::clamp(b.backgroundLevel + std::max(sigmas * b.noiseSigma, settings.cutDotFraction * height),
                      static_cast<double>(kMinAutoThreshold), static_cast<double>(kMaxAutoThreshold));
  };
  filter.cut = cutAt(settings.smoothedCutSigmas);
  filter.bitCut = cutAt(settings.smoothedBitCutSigmas);
  const int shown = static_cast<int>(std::lround(filter.cut));
  PrintAutoThreshold(shown, b);
  std::printf("  (on the captures smoothed over a dot's size: Gaussian σ %.1f px)\n", filter.sigma);
  counts.smoothedCut = filter.cut;
  counts.smoothedBitCut = filter.bitCut;
  counts.brightness = b;
  counts.smoothingSigma = filter.sigma;
  return filter;
}

cv::Mat PrepareDotImageFromSmoothed(const cv::Mat& smoothed, const MatchedFilterCut& filter, bool bitCapture,
                                    const cv::Mat& map1, const cv::Mat& map2) {
  const double cut = bitCapture ? filter.bitCut : filter.cut;
  const double gain = kWeightOfTypicalPeak / std::max(filter.brightness.dotPeaks - cut, 1.0);
  cv::Mat prepared(smoothed.size(), CV_8UC1, cv::Scalar(0));
  // Pixel by pixel, so in bands of rows on every core.
  cv::parallel_for_(cv::Range(0, smoothed.rows), [&](const cv::Range& rows) {
    const cv::Mat band = smoothed.rowRange(rows);
    const cv::Mat inDot = band > cut;
    cv::Mat pixels;
    // Maps the cut to 2 and the typical dot peak to 2 + kWeightOfTypicalPeak, so every kept pixel
    // is at least 2, the value ExtractImageDots counts as part of a dot, and pixels at or below
    // the cut stay 0.
    band.convertTo(pixels, CV_8U, gain, 2.0 - gain * cut);  // rounded, saturated
    cv::Mat out = prepared.rowRange(rows);
    pixels.copyTo(out, inDot);
  }, std::max(1.0, smoothed.rows / 64.0));
  return cv2::undistort_have_setup(prepared, map1, map2);
}

}  // namespace tessen
