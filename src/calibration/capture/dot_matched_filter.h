// Finding dots that barely stand out of the camera noise ("dot_brightness_threshold": "auto").
//
// A dot blurred by the lens spreads its light over many pixels, each hardly above the noise; a
// cut on single pixels must then choose between noise taken for dots and dots lost. Averaging
// over a dot's area first (a matched filter: a Gaussian as wide as the spot) keeps the dot and
// averages the noise away. For white noise sigma and a Gaussian spot of deviation s and peak P,
// a Gaussian filter of deviation f leaves (approximately, for f of a pixel or more)
//   peak  P s^2 / (s^2 + f^2),        noise  sigma / (2 sqrt(pi) f),
// so at f = s the peak halves while the noise falls by 2 sqrt(pi) s (about 12 for s = 3.4 px).
//
// With "auto", every capture of a channel is prepared so:
//   D = capture - black frame (signed grey levels), S = D smoothed by the Gaussian f;
//   the cut C is chosen on the all-dots capture's S much as AutoDotThreshold chooses a
//   threshold on single pixels (the same tile measurement, MeasureSmoothedBrightness; fewer
//   sigmas, "smoothed_cut_sigmas"); the bit captures' cut is a little lower, and the all-dots
//   capture needs no stricter cut for its stray light (it is measured there);
//   prepared = 2 + g (S - C) where S > C, 0 elsewhere, rounded and saturated to 8 bits, then
//   undistorted as PrepareDotImage undistorts; g = kWeightOfTypicalPeak / (P - C), P the
//   smoothed dots' peaks, so that a typical dot spans about a hundred grey levels.
// The centroid is then weighted by the smoothed light above the cut: smoothing a symmetric spot
// leaves its centre where it was, and the pixels far from the centre, where the noise moves the
// centroid most, weigh least. (Weighting by the unsmoothed pixels over the wider smoothed
// outline, background included, makes a faint dot's centroid several times noisier.) Pixels of
// a dot are 2 and up, the extraction's foreground. That centroid is where the dot is looked for
// in the other captures; its position comes from all the captures that light it
// (stacked_dot_centroids.h).
//
// f is measured on the all-dots capture: smoothed by a first deviation f0, each dot that stands
// out (kSpotCutSigmas noise sigmas above the background, at least "min_dot_pixels" pixels) and
// whose half height clears that cut (so it stands 2 kSpotCutSigmas above the background: not
// noise) has A pixels at or above its half height; a Gaussian of deviation t
// covers 2 pi ln2 t^2 there, and t^2 = s^2 + f0^2. f is the median s over those dots, within
// "min_smoothing_sigma" .. "max_smoothing_sigma". f0 is the first of kSpotSearchSigmas that leaves
// such dots (faint, blurred dots need a wider first filter to stand out at all); f is
// kFirstSmoothingSigma (held to the same range) when none does.
#pragma once

#include <opencv2/core/mat.hpp>

#include "calibration/capture/extraction_results.h"

namespace tessen {

// The figures a rig may change are ExtractionSettings' (the cuts' sigmas, the range of f, the hot
// pixels' sigmas); these follow from the method.
constexpr double kFirstSmoothingSigma = 1.5;  // camera pixels
constexpr double kDarkSmoothingSigma = 4.0;  // camera pixels
constexpr double kWeightOfTypicalPeak = 100.0;
constexpr double kSpotCutSigmas = 3.0;
constexpr double kSpotSearchSigmas[] = {kFirstSmoothingSigma, 3.0, 6.0};

struct MatchedFilterCut {
  double sigma = kFirstSmoothingSigma;  // the filter's deviation f, camera pixels
  double cut = 0;                        // C, grey levels of the smoothed difference
  double bitCut = 0;                     // the bit captures' cut
  CaptureBrightness brightness;          // of the all-dots capture's S
  cv::Mat smoothed;                      // the all-dots capture's S itself (CV_32FC1)
};

// D = capture - dark as CV_32FC1 (the capture 8-bit grey, the dark 8-bit grey or CV_32FC1, of
// the same size).
cv::Mat DarkSubtracted(const cv::Mat& capture, const cv::Mat& dark);

// The black frame to subtract (CV_32FC1). The black frame carries the sensor's fixed offsets
// (the same in every capture: subtracting them pixel by pixel removes them) and read noise of
// its own, which subtracting adds to every capture alike, so that no averaging over the
// captures removes it. When the read noise is the larger part, the black frame is smoothed
// (Gaussian kDarkSmoothingSigma) except at its hot pixels (more than `hotPixelSigmas` noise
// sigmas above the median of their 3 x 3 neighbourhood), which are subtracted as they are.
// The parts are told apart by two measurements (MeasureCaptureBrightness): the noise of
// all-dots capture - black frame, sD^2 = 2 read^2, and that of the black frame alone,
// sB^2 = read^2 + fixed^2; read^2 > fixed^2 exactly when sD > sB.
cv::Mat QuietBlackFrame(const cv::Mat& blackFrame, const cv::Mat& allDotsCapture,
                        double hotPixelSigmas = ExtractionSettings().hotPixelSigmas);

// D smoothed by a Gaussian of deviation `sigma` camera pixels (borders reflected).
cv::Mat SmoothOverDot(const cv::Mat& difference, double sigma);

// The spot deviation s of the dots of D as described above; 0 when no dot qualifies at any f0.
double MeasureSpotSigma(const cv::Mat& difference, int minDotPixels = ExtractionSettings().minDotPixels);

// f, and C = clamp(L + max(smoothed_cut_sigmas sigma, cut_dot_fraction (P - L)),
// kMinAutoThreshold, kMaxAutoThreshold) on the smoothed all-dots capture (L, sigma, P its
// background level, noise and dot peaks); the bit captures' cut likewise with
// smoothed_bit_cut_sigmas (the names of ExtractionSettings). Prints
//   "Dot threshold (auto): %d (background noise σ %.1f, dot peaks ~%.0f)\n"
// (", no dots above the noise)" in place of the peaks when none stand out) with C rounded and the
// smoothed image's figures, then
//   "  (on the captures smoothed over a dot's size: Gaussian σ %.1f px)\n".
// `counts` gets both cuts, the measurement and f; the result keeps S for the extraction.
MatchedFilterCut ChooseMatchedFilterCut(const cv::Mat& allDotsCapture, const cv::Mat& blackFrame,
                                        ExtractionCounts& counts,
                                        const ExtractionSettings& settings = ExtractionSettings());

// One capture prepared as described above from its smoothed difference S
// (SmoothOverDot(DarkSubtracted(capture, dark), filter.sigma), `dark` 8-bit grey or
// QuietBlackFrame's): cut at filter.cut, or filter.bitCut when `bitCapture`, with the maps' size.
cv::Mat PrepareDotImageFromSmoothed(const cv::Mat& smoothed, const MatchedFilterCut& filter, bool bitCapture,
                                    const cv::Mat& map1, const cv::Mat& map2);

}  // namespace tessen
