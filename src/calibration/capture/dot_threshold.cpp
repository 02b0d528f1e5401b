#include "calibration/capture/dot_threshold.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "calibration/capture/dot_extraction.h"

namespace tessen {

namespace {

constexpr int kTileSide = 128;
constexpr int kLevels = 511;  // D from -255 to 255
// The standard normal's distribution at -2 and -1.
constexpr double kAtMinus2Sigma = 0.022750131948179;
constexpr double kAtMinus1Sigma = 0.158655253931457;

using Histogram = std::array<int, kLevels>;

// The p-quantile of the values counted in `h` (n of them), each value spread evenly over its
// unit bin [v - 1/2, v + 1/2).
double Quantile(const Histogram& h, long n, double p) {
  const double rank = p * static_cast<double>(n);
  double below = 0;
  for (int i = 0; i < kLevels; ++i) {
    if (h[i] > 0 && below + h[i] > rank) return (i - 255) - 0.5 + (rank - below) / h[i];
    below += h[i];
  }
  return 255.5;
}

// The median of `values` (upper middle for an even count); 0 for none.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace

CaptureBrightness MeasureCaptureBrightness(const cv::Mat& allDotsCapture, const cv::Mat& blackFrame) {
  CaptureBrightness result;
  cv::Mat d;
  cv::subtract(allDotsCapture, blackFrame, d, cv::noArray(), CV_16S);
  if (d.empty()) return result;

  // Tile edges spread evenly, each tile about kTileSide on a side (at least one tile).
  const int columns = std::max(1, (d.cols + kTileSide / 2) / kTileSide);
  const int rows = std::max(1, (d.rows + kTileSide / 2) / kTileSide);
  std::vector<double> levels, sigmas;
  for (int ty = 0; ty < rows; ++ty) {
    const int y0 = ty * d.rows / rows, y1 = (ty + 1) * d.rows / rows;
    for (int tx = 0; tx < columns; ++tx) {
      const int x0 = tx * d.cols / columns, x1 = (tx + 1) * d.cols / columns;
      Histogram h{};
      for (int y = y0; y < y1; ++y) {
        const int16_t* row = d.ptr<int16_t>(y);
        for (int x = x0; x < x1; ++x) ++h[row[x] + 255];
      }
      const long n = static_cast<long>(x1 - x0) * (y1 - y0);
      if (n == 0) continue;
      const double q1 = Quantile(h, n, kAtMinus1Sigma);
      const double sigma = q1 - Quantile(h, n, kAtMinus2Sigma);
      sigmas.push_back(sigma);
      levels.push_back(q1 + sigma);
    }
  }
  if (levels.empty()) return result;
  result.backgroundLevel = *std::max_element(levels.begin(), levels.end());
  const auto upperQuartile = sigmas.begin() + static_cast<std::ptrdiff_t>(sigmas.size() * 3 / 4);
  std::nth_element(sigmas.begin(), upperQuartile, sigmas.end());
  result.noiseSigma = *upperQuartile;

  // The dots that stand out of the noise, and the brightest pixel of each.
  const double cut = result.backgroundLevel + std::max(5.0 * result.noiseSigma, 2.0);
  cv::Mat standing = d > cut;
  cv::Mat labels, stats, centroids;
  const int labelCount = cv::connectedComponentsWithStats(standing, labels, stats, centroids, 8, CV_32S);
  std::vector<int> brightest(static_cast<size_t>(labelCount), INT16_MIN);
  for (int y = 0; y < d.rows; ++y) {
    const int32_t* label = labels.ptr<int32_t>(y);
    const int16_t* value = d.ptr<int16_t>(y);
    for (int x = 0; x < d.cols; ++x) {
      if (label[x] != 0) brightest[static_cast<size_t>(label[x])] = std::max<int>(brightest[label[x]], value[x]);
    }
  }
  std::vector<double> peaks;
  for (int l = 1; l < labelCount; ++l) {
    if (stats.at<int>(l, cv::CC_STAT_AREA) >= static_cast<int>(kMinDotPixels)) peaks.push_back(brightest[l]);
  }
  result.dotPeaks = Median(std::move(peaks));
  return result;
}

int AutoDotThreshold(const CaptureBrightness& b) {
  const double height = std::max(b.dotPeaks - b.backgroundLevel, 0.0);
  const double cut =
      b.backgroundLevel + std::max(kAutoThresholdSigmas * b.noiseSigma, kAutoThresholdDotFraction * height);
  return static_cast<int>(std::clamp(std::lround(cut), static_cast<long>(kMinAutoThreshold),
                                     static_cast<long>(kMaxAutoThreshold)));
}

bool ThresholdWithinNoise(int threshold, const CaptureBrightness& b) {
  return threshold < b.backgroundLevel + kNoisyThresholdSigmas * b.noiseSigma;
}

int ChooseDotThreshold(const cv::Mat& allDotsCapture, const cv::Mat& blackFrame, int fixed, bool automatic,
                       ExtractionCounts& counts) {
  const CaptureBrightness b = MeasureCaptureBrightness(allDotsCapture, blackFrame);
  counts.brightness = b;
  const int suggested = AutoDotThreshold(b);
  if (automatic) {
    if (b.dotPeaks > 0) {
      std::printf("Dot threshold (auto): %d (background noise σ %.1f, dot peaks ~%.0f)\n", suggested, b.noiseSigma,
                  b.dotPeaks);
    } else {
      std::printf("Dot threshold (auto): %d (background noise σ %.1f, no dots above the noise)\n", suggested,
                  b.noiseSigma);
    }
    counts.dotThreshold = suggested;
    return suggested;
  }
  if (ThresholdWithinNoise(fixed, b)) {
    std::printf(
        "WARNING:  Dot threshold %d is less than %.0f noise sigmas above the background (noise σ %.1f, background %.1f): the "
        "noise will be taken for dots; try %d, or \"auto\".\n",
        fixed, kNoisyThresholdSigmas, b.noiseSigma, b.backgroundLevel, suggested);
  }
  counts.dotThreshold = fixed;
  return fixed;
}

}  // namespace tessen
