/*
 * Measures how bright and how noisy a channel's dot photographs are, and chooses or checks the dot
 * threshold from that. MeasureCaptureBrightness works on 8-bit captures through grey-level
 * histograms, and MeasureSmoothedBrightness works on a float smoothed difference through exact
 * quantiles. Both hand MeasureDifference a per-tile quantile function; it reads each tile's
 * background and noise, then the peaks of the dots standing above them. AutoDotThreshold turns
 * that CaptureBrightness into a clamped threshold. ChooseDotThreshold runs the measurement,
 * records both cuts in `counts`, and either prints the automatic choice or warns about a fixed one
 * lying within the noise.
 */
#include "calibration/capture/dot_threshold.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "calibration/capture/dot_extraction.h"

namespace tessen {

namespace {

constexpr int kTileSide = 128;
// Bin i counts D = i - 255; a CV_16S difference of two 8-bit images lies in -255..255, so every
// value has a bin.
constexpr int kLevels = 511;  // D from -255 to 255
// The standard normal's distribution at -2 and -1.
constexpr double kAtMinus2Sigma = 0.022750131948179;
constexpr double kAtMinus1Sigma = 0.158655253931457;

using Histogram = std::array<int, kLevels>;

// The p-quantile of the values counted in `h` (n of them), each value spread evenly over its
// unit bin [v - 1/2, v + 1/2).
double Quantile(const Histogram& h, long n, double p) {
  // Walks the bins until the cumulative count passes the rank, then interpolates inside that bin.
  // Example: n = 100, p = 0.5, 30 values below level 0 and 40 at it gives 0 - 0.5 + 20/40 = 0.
  const double rank = p * static_cast<double>(n);
  double below = 0;
  for (int i = 0; i < kLevels; ++i) {
    if (h[i] > 0 && below + h[i] > rank) return (i - 255) - 0.5 + (rank - below) / h[i];
    below += h[i];
  }
  // Reached only when the rank is not below n, i.e. p >= 1 or an empty histogram.
  return 255.5;
}

// The median of `values` (upper middle for an even count); 0 for none.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The tile measurement of the header on a difference image of element type T: `tileQuantiles`
// gives a tile's (2.275 %, 15.87 %) quantiles.
template <typename T, typename TileQuantiles>
CaptureBrightness MeasureDifference(const cv::Mat& d, int minDotPixels, TileQuantiles tileQuantiles) {
  CaptureBrightness result;
  if (d.empty()) return result;

  // Tile edges spread evenly, each tile about kTileSide on a side (at least one tile).
  const int columns = std::max(1, (d.cols + kTileSide / 2) / kTileSide);
  const int rows = std::max(1, (d.rows + kTileSide / 2) / kTileSide);
  // The tiles measured on every core, each into its own place, and then taken in order.
  std::vector<double> tileLevels(size_t(rows) * size_t(columns)), tileSigmas(tileLevels.size());
  // Each parallel task writes only its own tile's slots, so no locking is needed; tiles left
  // unmeasured are skipped below.
  std::vector<char> measured(tileLevels.size(), 0);
  cv::parallel_for_(cv::Range(0, rows * columns), [&](const cv::Range& range) {
    for (int t = range.start; t < range.end; ++t) {
      const int ty = t / columns, tx = t % columns;
      const int y0 = ty * d.rows / rows, y1 = (ty + 1) * d.rows / rows;
      const int x0 = tx * d.cols / columns, x1 = (tx + 1) * d.cols / columns;
      if (x1 <= x0 || y1 <= y0) continue;
      const std::pair<double, double> q = tileQuantiles(d(cv::Range(y0, y1), cv::Range(x0, x1)));
      // Example: quantiles (-4, 1) give sigma 5 and level 1 + 5 = 6.
      tileSigmas[size_t(t)] = q.second - q.first;
      tileLevels[size_t(t)] = q.second + tileSigmas[size_t(t)];
      measured[size_t(t)] = 1;
    }
  });
  std::vector<double> levels, sigmas;
  for (size_t t = 0; t < measured.size(); ++t) {
    if (!measured[t]) continue;
    sigmas.push_back(tileSigmas[t]);
    levels.push_back(tileLevels[t]);
  }
  if (levels.empty()) return result;
  result.backgroundLevel = *std::max_element(levels.begin(), levels.end());
  // Index size * 3 / 4 after partial sorting, e.g. the 23rd smallest of 30 tiles.
  const auto upperQuartile = sigmas.begin() + static_cast<std::ptrdiff_t>(sigmas.size() * 3 / 4);
  std::nth_element(sigmas.begin(), upperQuartile, sigmas.end());
  result.noiseSigma = *upperQuartile;

  // The dots that stand out of the noise, and the brightest pixel of each.
  const double cut = result.backgroundLevel + std::max(5.0 * result.noiseSigma, 2.0);
  cv::Mat standing = d > cut;
  cv::Mat labels, stats, centroids;
  const int labelCount = cv::connectedComponentsWithStats(standing, labels, stats, centroids, 8, CV_32S);
  // Label 0 is the background and stays unused; the loop below starts at 1.
  std::vector<double> brightest(static_cast<size_t>(labelCount), -HUGE_VAL);
  for (int y = 0; y < d.rows; ++y) {
    const int32_t* label = labels.ptr<int32_t>(y);
    const T* value = d.ptr<T>(y);
    for (int x = 0; x < d.cols; ++x) {
      if (label[x] != 0) {
        double& b = brightest[static_cast<size_t>(label[x])];
        b = std::max<double>(b, value[x]);
      }
    }
  }
  std::vector<double> peaks;
  for (int l = 1; l < labelCount; ++l) {
    // Groups smaller than minDotPixels are taken for noise and give no peak.
    if (stats.at<int>(l, cv::CC_STAT_AREA) >= minDotPixels) peaks.push_back(brightest[l]);
  }
  result.dotPeaks = Median(std::move(peaks));
  return result;
}

}  // namespace

CaptureBrightness MeasureCaptureBrightness(const cv::Mat& allDotsCapture, const cv::Mat& blackFrame,
                                           int minDotPixels) {
  cv::Mat d;
  // A signed 16-bit result keeps negative differences that an 8-bit subtraction would saturate at
  // 0, so the low quantiles still see the noise below the level.
  cv::subtract(allDotsCapture, blackFrame, d, cv::noArray(), CV_16S);
  return MeasureDifference<int16_t>(d, minDotPixels, [](const cv::Mat& tile) {
    Histogram h{};
    for (int y = 0; y < tile.rows; ++y) {
      const int16_t* row = tile.ptr<int16_t>(y);
      for (int x = 0; x < tile.cols; ++x) ++h[row[x] + 255];
    }
    const long n = static_cast<long>(tile.rows) * tile.cols;
    return std::make_pair(Quantile(h, n, kAtMinus2Sigma), Quantile(h, n, kAtMinus1Sigma));
  });
}

CaptureBrightness MeasureSmoothedBrightness(const cv::Mat& smoothed, int minDotPixels) {
  CV_Assert(smoothed.empty() || smoothed.type() == CV_32FC1);
  return MeasureDifference<float>(smoothed, minDotPixels, [](const cv::Mat& tile) {
    // Each call owns its vector because tiles run concurrently; quantiles take the element at rank
    // p (n - 1) without interpolating.
    std::vector<float> values;  // one per tile: the tiles are measured side by side
    values.reserve(tile.total());
    for (int y = 0; y < tile.rows; ++y) values.insert(values.end(), tile.ptr<float>(y), tile.ptr<float>(y) + tile.cols);
    auto at = [&values](double p) {
      const auto k = values.begin() + static_cast<std::ptrdiff_t>(p * static_cast<double>(values.size() - 1));
      std::nth_element(values.begin(), k, values.end());
      return static_cast<double>(*k);
    };
    const double low = at(kAtMinus2Sigma);  // the partition leaves the higher quantile to the right
    return std::make_pair(low, at(kAtMinus1Sigma));
  });
}

int AutoDotThreshold(const CaptureBrightness& b, double dotFraction) {
  // The height is held at 0 or more, so with no dots (P = 0) the noise term decides. Example: L 6,
  // sigma 5, P 100, fraction 0.25 gives max(25, 23.5) + 6 = 31.
  const double height = std::max(b.dotPeaks - b.backgroundLevel, 0.0);
  const double cut = b.backgroundLevel + std::max(kAutoThresholdSigmas * b.noiseSigma, dotFraction * height);
  // Held to 1..245 so the all-dots cut, 10 higher, stays within 8 bits.
  return static_cast<int>(std::clamp(std::lround(cut), static_cast<long>(kMinAutoThreshold),
                                     static_cast<long>(kMaxAutoThreshold)));
}

void PrintAutoThreshold(int threshold, const CaptureBrightness& b) {
  // A dotPeaks of 0 is Median's result for no dots standing out.
  if (b.dotPeaks > 0) {
    std::printf("Dot threshold (auto): %d (background noise σ %.1f, dot peaks ~%.0f)\n", threshold, b.noiseSigma,
                b.dotPeaks);
  } else {
    std::printf("Dot threshold (auto): %d (background noise σ %.1f, no dots above the noise)\n", threshold,
                b.noiseSigma);
  }
}

bool ThresholdWithinNoise(int threshold, const CaptureBrightness& b, double sigmas) {
  return threshold < b.backgroundLevel + sigmas * b.noiseSigma;
}

int ChooseDotThreshold(const cv::Mat& allDotsCapture, const cv::Mat& blackFrame, int fixed, bool automatic,
                       ExtractionCounts& counts, const ExtractionSettings& settings) {
  const CaptureBrightness b = MeasureCaptureBrightness(allDotsCapture, blackFrame, settings.minDotPixels);
  counts.brightness = b;
  const int suggested = AutoDotThreshold(b, settings.cutDotFraction);
  const int chosen = automatic ? suggested : fixed;
  counts.pixelThreshold = chosen;
  // Summed in long long and capped at INT_MAX so that a large margin cannot overflow.
  counts.allDotsPixelThreshold =
      static_cast<int>(std::min<long long>(chosen + static_cast<long long>(settings.allDotsThresholdMargin), INT_MAX));
  if (automatic) {
    PrintAutoThreshold(suggested, b);
    return suggested;
  }
  // The warning suggests the automatic value, which was computed even for a fixed threshold.
  if (ThresholdWithinNoise(fixed, b, settings.noisyThresholdSigmas)) {
    std::printf(
        "WARNING:  Dot threshold %d is less than %.0f noise sigmas above the background (noise σ %.1f, background %.1f): the "
        "noise will be taken for dots; try %d, or \"auto\".\n",
        fixed, settings.noisyThresholdSigmas, b.noiseSigma, b.backgroundLevel, suggested);
  }
  return fixed;
}

}  // namespace tessen
