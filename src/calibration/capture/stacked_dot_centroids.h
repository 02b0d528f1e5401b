// A faint dot's position from all the captures that light it, stacked ("dot_brightness_threshold":
// "auto").
//
// A dot is lit in the all-dots capture and again in the bit captures its code sets (about half
// of them): as many photographs of one spot, each with noise of its own. Where the camera noise
// limits the centroid, their sum is the better image of the spot: with n photographs its noise
// falls by sqrt(n) against its light. Blobs cut out of each capture on its own cannot give that
// for the faintest dots (their spot sinks under the cut in some captures, and noise joined to the
// cut outline of one capture moves its centroid by pixels).
//
// Per base dot, a square patch of half-width R = ceil(2 sqrt(2) f) (f the matched filter's
// deviation, about the spot's: the smoothed spot's deviation is about sqrt(2) f) around its
// all-dots centroid is cut from every lit capture's smoothed, undistorted difference S, moved
// back by the camera's motion since the all-dots capture (bilinear), and summed: the stack T, n captures. A bit capture
// counts as lit for a dot when its brightness there v_b is above (a + L) / 2 (a the all-dots
// brightness, L the background level): lit photographs that read a little lower are only left
// out. With B the dot's unlit level (dot_bit_reading.h), T - n B is the spot's light alone.
//
// The dot's position: T - n B has noise sigma sqrt(n) (sigma the smoothed captures'), and its
// highest value within R / 2 of the centre is the spot's height h.
//   A faint spot (h below peakFitSnr sigma sqrt(n), "peak_fit_snr"): noise limits the position, and the most
//   likely place is the peak. S is each photograph correlated with a Gaussian about as wide as
//   the spot, so the peak of the sum is where a spot of that shape fits the photographs best (for
//   white noise, the maximum likelihood), and a Gaussian spot smoothed by a Gaussian stays one:
//   the vertex of the Gaussian through the brightest pixel and its four neighbours (per axis, the
//   parabola through their logarithms) is exact for it. Used when those five pixels are all above
//   0 and curve downward.
//   Otherwise, and for a bright spot, where the pixel grid rather than the noise limits a vertex
//   through five pixels (a real spot is not quite Gaussian), the centroid of the cap above h / 2
//   over the pixels within R of the centre, weighted by their height above h / 2.
// A dot without light above its background keeps its all-dots centroid.
#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <vector>

#include "calibration/capture/dot_extraction.h"
#include "calibration/setup/extraction_settings.h"

namespace tessen {

class LitCaptureStack {
 public:
  // `filterSigma` the matched filter's f, camera pixels; `backgroundLevel` L; `noiseSigma` the
  // smoothed captures' noise sigma; `peakFitSnr` "peak_fit_snr".
  LitCaptureStack(const DotList& baseDots, double filterSigma, double backgroundLevel, double noiseSigma,
                  double peakFitSnr = ExtractionSettings().peakFitSnr);

  // Adds one capture's S (undistorted, CV_32FC1) at the dots it lights: `shifts` how far the
  // camera's motion since the all-dots capture moved each dot (DotShifts; empty: not at all),
  // `values` the brightness there (SampleAtDots), `allDots` the all-dots capture's; the
  // all-dots capture itself is added with `values` = `allDots`.
  void Add(const cv::Mat& smoothed, const std::vector<cv::Point2d>& shifts, const std::vector<float>& values,
           const std::vector<float>& allDots);

  // How far from a dot (plus its shift) Add reads a capture: the pixels within this many of
  // floor(position), per axis (the patch's R and the bilinear cut's one more, and one for the
  // rounding of the position to float).
  int ReachPixels() const { return radius_ + 2; }

  // The positions as described, `unlit` holding each dot's B (one per base dot).
  DotList Centroids(const std::vector<double>& unlit) const;

 private:
  DotList baseDots_;
  double backgroundLevel_;
  double noiseSigma_;
  double peakFitSnr_;
  int radius_;
  std::vector<cv::Mat> sums_;  // one patch per base dot (CV_32FC1, 2R + 1 square)
  std::vector<int> counts_;
};

}  // namespace tessen
