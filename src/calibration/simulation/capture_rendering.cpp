/*
 * Turns spot lists into 8-bit grey captures. MakeDarkLevel draws a float dark frame once per set,
 * AddSpots adds each spot's integrated light per pixel, and ReadOutSensor adds fresh noise and
 * rounds; RenderCapture chains the last two over a copy of the dark frame. Every random number
 * comes from a NormalStream, which maps 12-bit slices of a splitmix64 sequence through a fixed
 * table of normal quantiles. The values therefore depend on the seed and on the row-major order in
 * which pixels draw them, not on the platform's normal distribution.
 */
#include "calibration/simulation/capture_rendering.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace tessen {

namespace {

// Each normal number takes 12 bits of a random word as an index into the 4096-entry quantile
// table; a 64-bit word yields five indices, and its top 4 bits go unused.
constexpr int kQuantileBits = 12;
constexpr int kQuantileCount = 1 << kQuantileBits;

// Advances `state` by a fixed increment and returns a mixed copy of it; callers keep `state`
// between calls, so the whole sequence depends only on its starting value.
uint64_t SplitMix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Standard normal quantiles at (k + 0.5) / 4096, found by bisection on the library's erfc so
// that the table is the same wherever the program runs (the standard library's normal
// distribution is not).
const std::array<float, kQuantileCount>& NormalQuantiles() {
  // Built once, on first use, by a static local whose initialisation C++ makes thread-safe; every
  // stream reads this one table.
  static const std::array<float, kQuantileCount> table = [] {
    std::array<float, kQuantileCount> q{};
    for (int k = 0; k < kQuantileCount; ++k) {
      const double p = (k + 0.5) / kQuantileCount;
      double low = -8.0, high = 8.0;
      // Sixty halvings of the width-16 bracket leave it far below float precision; p runs from
      // 0.5/4096 to 4095.5/4096, whose quantiles lie well inside plus or minus 8.
      for (int step = 0; step < 60; ++step) {
        const double mid = 0.5 * (low + high);
        if (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p) low = mid; else high = mid;
      }
      q[static_cast<size_t>(k)] = static_cast<float>(0.5 * (low + high));
    }
    return q;
  }();
  return table;
}

// Draws standard normal numbers, five per 64-bit random word.
class NormalStream {
 public:
  explicit NormalStream(uint64_t seed) : state_(seed), quantiles_(NormalQuantiles()) {}
  float Next() {
    if (left_ == 0) {
      word_ = SplitMix64(state_);
      left_ = 5;
    }
    // The low 12 bits pick the quantile and are then shifted out, so successive calls read
    // successive slices of the same word.
    const float z = quantiles_[word_ & (kQuantileCount - 1)];
    word_ >>= kQuantileBits;
    --left_;
    return z;
  }

 private:
  uint64_t state_;
  const std::array<float, kQuantileCount>& quantiles_;
  uint64_t word_ = 0;
  int left_ = 0;
};

// The share of a unit-area Gaussian (centre c, deviation sigma) that falls on pixels
// first .. first + count - 1, pixel i covering [i - 0.5, i + 0.5].
void PixelShares(double c, double sigma, int first, int count, double* shares) {
  // Worked example: a spot centred on pixel 0 with sigma 1 gives pixel 0 the share 0.5 (erf(0.354)
  // - erf(-0.354)), about 0.383; each erf value is reused as the next pixel's lower edge, so the
  // shares add up to the mass inside the window.
  const double scale = 1.0 / (sigma * std::sqrt(2.0));
  double below = std::erf((first - 0.5 - c) * scale);
  for (int i = 0; i < count; ++i) {
    const double above = std::erf((first + i + 0.5 - c) * scale);
    shares[i] = 0.5 * (above - below);
    below = above;
  }
}

void AddSpot(cv::Mat& image, const CaptureSpot& spot) {
  // A non-positive or NaN sigma, or a non-finite centre, draws nothing.
  if (!(spot.sigma > 0) || !std::isfinite(spot.position.x) || !std::isfinite(spot.position.y)) return;
  // The window reaches ceil(4 sigma) pixels each way from the rounded centre: sigma 1.5 gives 6, a
  // 13 x 13 window before clipping.
  const int reach = static_cast<int>(std::ceil(4.0 * spot.sigma));
  const double cx = std::round(spot.position.x), cy = std::round(spot.position.y);
  // Windows wholly outside the image (or far beyond the int range) draw nothing.
  if (cx + reach < 0 || cy + reach < 0 || cx - reach >= image.cols || cy - reach >= image.rows) return;
  const int x0 = std::max(0, static_cast<int>(cx) - reach);
  const int x1 = std::min(image.cols - 1, static_cast<int>(cx) + reach);
  const int y0 = std::max(0, static_cast<int>(cy) - reach);
  const int y1 = std::min(image.rows - 1, static_cast<int>(cy) + reach);

  std::vector<double> sx(static_cast<size_t>(x1 - x0 + 1)), sy(static_cast<size_t>(y1 - y0 + 1));
  PixelShares(spot.position.x, spot.sigma, x0, x1 - x0 + 1, sx.data());
  PixelShares(spot.position.y, spot.sigma, y0, y1 - y0 + 1, sy.data());
  // The continuous Gaussian peak exp(-r^2 / 2 sigma^2) integrates to peak 2 pi sigma^2, so scaling
  // by the separable x and y shares gives each pixel its light; the centre pixel therefore reads
  // somewhat below peak.
  const double volume = spot.peak * 2.0 * M_PI * spot.sigma * spot.sigma;
  for (int y = y0; y <= y1; ++y) {
    float* row = image.ptr<float>(y);
    const double rowShare = volume * sy[static_cast<size_t>(y - y0)];
    for (int x = x0; x <= x1; ++x) row[x] += static_cast<float>(rowShare * sx[static_cast<size_t>(x - x0)]);
  }
}

}  // namespace

uint64_t MixSeed(uint64_t a, uint64_t b) {
  uint64_t state = a ^ ((b << 32) | (b >> 32)) ^ 0x6A09E667F3BCC909ull;
  // The first output is discarded; the second becomes the key.
  SplitMix64(state);
  return SplitMix64(state);
}

cv::Mat MakeDarkLevel(int width, int height, const CaptureRenderOptions& options, uint64_t seed) {
  cv::Mat dark(height, width, CV_32FC1);
  NormalStream offsets(seed);
  const float level = static_cast<float>(options.darkLevel);
  const float sigma = static_cast<float>(options.fixedPatternSigma);
  for (int y = 0; y < height; ++y) {
    float* row = dark.ptr<float>(y);
    // One draw per pixel in row-major order: the same seed and size give the same dark frame.
    for (int x = 0; x < width; ++x) row[x] = level + sigma * offsets.Next();
  }
  return dark;
}

void AddSpots(cv::Mat& light, const std::vector<CaptureSpot>& spots) {
  CV_Assert(light.type() == CV_32FC1);
  for (const CaptureSpot& spot : spots) AddSpot(light, spot);
}

cv::Mat ReadOutSensor(const cv::Mat& light, double noiseSigma, uint64_t noiseSeed) {
  CV_Assert(light.type() == CV_32FC1);
  cv::Mat capture(light.size(), CV_8UC1);
  NormalStream noise(noiseSeed);
  const float sigma = static_cast<float>(noiseSigma);
  for (int y = 0; y < light.rows; ++y) {
    const float* in = light.ptr<float>(y);
    uchar* out = capture.ptr<uchar>(y);
    // The noise is drawn in the same row-major order as the dark frame's offsets, but from a
    // separate stream.
    for (int x = 0; x < light.cols; ++x) out[x] = cv::saturate_cast<uchar>(in[x] + sigma * noise.Next());
  }
  return capture;
}

cv::Mat RenderCapture(const cv::Mat& darkLevel, const std::vector<CaptureSpot>& spots, double noiseSigma,
                      uint64_t noiseSeed) {
  CV_Assert(darkLevel.type() == CV_32FC1);
  // The dark frame is shared by every capture of a set, and captures may render in parallel, so
  // spots go onto a copy; adding them in place would change the dark frame.
  cv::Mat light = darkLevel.clone();
  AddSpots(light, spots);
  return ReadOutSensor(light, noiseSigma, noiseSeed);
}

}  // namespace tessen
