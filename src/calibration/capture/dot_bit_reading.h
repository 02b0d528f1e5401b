// Reading a faint dot's code word from the brightness at its own place ("dot_brightness_threshold":
// "auto").
//
// A dot found in the all-dots capture is lit again in the bit captures its code word sets. Asking
// each bit capture for a blob above a cut, as fixed thresholds do, loses the faintest dots: their
// spot clears the cut in the all-dots capture but sinks under it in one of the dozen bit captures,
// and one missing bit costs the whole ID. Reading instead the smoothed brightness at the dot's own
// position in every capture (S, the dark-subtracted capture smoothed over a dot's size,
// dot_matched_filter.h) decodes every dot that was found: its K + 1 values fall into two groups,
// the lit ones near its all-dots brightness a and the unlit ones near the local background, far
// apart compared with the smoothed noise sigma.
//
// Per base dot, with v_b its brightness in bit capture b (read at the dot's position moved as
// the camera moved between the captures, MeasureCaptureMotion and DotShifts):
//   the threshold t splits {a, v_0 .. v_{K-1}} into two groups, found as two means do: starting
//   from t = (a + min v) / 2, t becomes the midpoint of the lit mean m1 (a and the v_b > t) and
//   the unlit mean m0 (the v_b <= t), until it stays (a few rounds);
//   bit b is set when v_b > t;
//   a dot whose groups lie less than "min_bit_contrast_sigmas" sigma apart (m1 - m0) is not a dot the
//   bit captures can tell (a noise blob, or one too faint): no ID,
//   "WARNING:  Dot dropped (bits unclear).  Dot %zu at ( %.2f , %.2f ).\n".
// A dot lit in every bit capture has no unlit level to tell its bits from and is dropped with it
// (only the code with every code bit set can be such a dot). The parity, word-to-ID and
// duplicate rules then follow as for matched blobs (FinishDotIds, dot_decoding.h).
#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/matx.hpp>
#include <opencv2/core/types.hpp>

#include <cstdint>
#include <vector>

#include "calibration/capture/dot_extraction.h"
#include "calibration/setup/extraction_settings.h"

namespace tessen {

struct CameraIntrinsics;
struct ExtractionCounts;


// The bilinear value of `image` (CV_32FC1) at each of `dots` moved by its own shift (`shifts`
// empty: none); 0 outside it.
std::vector<float> SampleAtDots(const cv::Mat& image, const DotList& dots, const std::vector<cv::Point2d>& shifts);

// How a bit capture moved against the all-dots capture (camera shake): a rigid motion (turn and
// shift) of camera-image pixels, where the photograph moved, that takes a point of the all-dots
// capture to the same point of the bit capture: q = R p + t. Measured from the bit dots each
// paired with the nearest base dot within "dot_match_radius", both taken back into the camera image:
// OpenCV's estimateAffinePartial2D (RANSAC) finds the pairs within "motion_inlier_distance" of one
// motion, then a least-squares rigid fit to them, three times leaving out the pairs beyond three
// times the median residual. A camera does not zoom between captures: the two parameters of a
// scale would only add the centroids' noise. The identity when fewer than kMinShiftPairs pairs
// are left, or the fit fails or moves the image's middle further than "dot_match_radius".
constexpr int kMinShiftPairs = 10;
struct CaptureMotion {
  cv::Matx23d rigid = cv::Matx23d(1, 0, 0, 0, 1, 0);
  int pairs = 0;  // the pairs the fit kept; 0: not measured (the identity)
};
CaptureMotion MeasureCaptureMotion(const DotList& baseDots, const DotList& bitDots, const CameraIntrinsics& camera,
                                   const ExtractionSettings& settings = ExtractionSettings());

// Per base dot (undistorted pixels), how far the motion moves it in the undistorted image: the
// undistorted point whose camera-image position is the motion of the dot's, minus the dot. The
// camera image's lens distortion makes one motion there a different shift at each place here.
std::vector<cv::Point2d> DotShifts(const DotList& baseDots, const CaptureMotion& motion,
                                   const CameraIntrinsics& camera);

// The ID words of `baseDots` from their brightness: allDots[i] = a of dot i, bits[b][i] = v_b;
// `noiseSigma` the smoothed captures' noise sigma, `minContrastSigmas` "min_bit_contrast_sigmas".
// Reads the words as described, then
// FinishDotIds. Counts the unclear dots in counts->unclearBits and warns through WarnDroppedDot.
// `unlitLevels` gets each dot's m0 (NaN for a dot lit in every bit capture).
std::vector<int32_t> ReadDotIds(const DotList& baseDots, const std::vector<float>& allDots,
                                const std::vector<std::vector<float>>& bits, double noiseSigma,
                                std::vector<double>& unlitLevels, ExtractionCounts* counts,
                                double minContrastSigmas = ExtractionSettings().minBitContrastSigmas);

}  // namespace tessen
