// The dot threshold that fits the camera: how bright and how noisy a channel's photographs are,
// measured on its all-dots capture, and the threshold chosen from that ("dot_brightness_threshold":
// "auto") or the warning a fixed threshold too close to the noise gets.
//
// Everything is measured on D = all-dots capture - black frame, as signed grey levels (before
// PrepareDotImage saturates it at 0 and undistorts it), in tiles of about 128 x 128 pixels:
//
//   background  Each tile's background is read from its darkest pixels, where no dot light
//               falls (dot light only raises a tile's upper quantiles). With q(p) the tile's
//               p-quantile, a Gaussian background of level L and noise sigma puts q(2.275 %) at
//               L - 2 sigma and q(15.87 %) at L - sigma, so
//                 sigma_t = q(15.87 %) - q(2.275 %),   L_t = q(15.87 %) + sigma_t.
//               Quantiles of the integer grey levels interpolate linearly within each level's
//               unit bin. backgroundLevel is the largest L_t (ambient light is seldom even, and
//               the cut has to clear the brightest background); noiseSigma is the upper quartile
//               of the sigma_t (a few tiles crowded with blurred dot light read high, and a black
//               surround such as the lens housing reads no noise at all).
//   dot peaks   The 8-connected groups of at least "min_dot_pixels" pixels of D above
//               backgroundLevel + max(5 noiseSigma, 2) are the dots that stand out; dotPeaks is
//               the median of their brightest pixels (0 when there are none).
#pragma once

#include <opencv2/core/mat.hpp>

#include "calibration/capture/extraction_results.h"

namespace tessen {

// Cut = level + kAutoThresholdSigmas sigma: a Gaussian background crosses it in one pixel of
// 3.5 million, so a 2-megapixel capture has a stray pixel in one capture of six (and the
// 6-pixel minimum of dot extraction drops it); the all-dots capture's cut is 10 higher still.
// (The cut is also at least "cut_dot_fraction" of the dots' height above the background, and a
// fixed threshold below level + "noisy_threshold_sigmas" sigma is warned about: ExtractionSettings.)
constexpr double kAutoThresholdSigmas = 5.0;
// The chosen threshold's range: the all-dots capture's cut (10 higher) must still pass 255.
constexpr int kMinAutoThreshold = 1;
constexpr int kMaxAutoThreshold = 245;

// Measures a channel's photographs as above. Both 8-bit grey, of the same size.
// `minDotPixels` is "min_dot_pixels" (ExtractionSettings).
CaptureBrightness MeasureCaptureBrightness(const cv::Mat& allDotsCapture, const cv::Mat& blackFrame,
                                           int minDotPixels = ExtractionSettings().minDotPixels);

// The same measurement on a difference image already made and smoothed (CV_32FC1, signed grey
// levels; dot_matched_filter.h), its quantiles taken exactly rather than from grey-level bins:
// smoothing leaves the noise a fraction of a grey level.
CaptureBrightness MeasureSmoothedBrightness(const cv::Mat& smoothed, int minDotPixels = ExtractionSettings().minDotPixels);

// threshold = clamp(round(L + max(kAutoThresholdSigmas sigma, dotFraction (P - L))),
//                   kMinAutoThreshold, kMaxAutoThreshold)
// with L the background level, sigma its noise, P the dot peaks and dotFraction "cut_dot_fraction".
int AutoDotThreshold(const CaptureBrightness& brightness, double dotFraction = ExtractionSettings().cutDotFraction);

// Prints "Dot threshold (auto): %d (background noise σ %.1f, dot peaks ~%.0f)\n", or
// ", no dots above the noise)" in place of the peaks when none stand out.
void PrintAutoThreshold(int threshold, const CaptureBrightness& brightness);

// True when `threshold` lies below L + `sigmas` sigma ("noisy_threshold_sigmas").
bool ThresholdWithinNoise(int threshold, const CaptureBrightness& brightness,
                          double sigmas = ExtractionSettings().noisyThresholdSigmas);

// The threshold of a channel's bit captures (its all-dots capture's is 10 higher): the
// automatic one when `automatic`, printing
//   "Dot threshold (auto): %d (background noise σ %.1f, dot peaks ~%.0f)\n"
// (", no dots above the noise)" in place of the peaks when none stand out); else `fixed`, with
//   "WARNING:  Dot threshold %d is less than %.0f noise sigmas above the background (noise σ %.1f,
//    background %.1f): the noise will be taken for dots; try %d, or \"auto\".\n"
// when ThresholdWithinNoise (with "noisy_threshold_sigmas"). `counts` gets the threshold
// (pixelThreshold, and allDotsPixelThreshold "all_dots_threshold_margin" higher) and the
// measurement. `settings` gives the figures named in quotes.
int ChooseDotThreshold(const cv::Mat& allDotsCapture, const cv::Mat& blackFrame, int fixed, bool automatic,
                       ExtractionCounts& counts, const ExtractionSettings& settings = ExtractionSettings());

}  // namespace tessen
