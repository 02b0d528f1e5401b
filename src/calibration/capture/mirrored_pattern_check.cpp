/*
 * Fits an affine map from pattern to camera positions by RANSAC and reads mirroring from the sign
 * of its linear part's determinant.
 */
#include "calibration/capture/mirrored_pattern_check.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <vector>

namespace tessen {

bool DotsSeenMirrored(const ChannelCorrespondences& dots) {
  if (dots.patternPoints.size() < kMirrorCheckMinDots) return false;
  std::vector<cv::Point2f> from(dots.patternPoints.begin(), dots.patternPoints.end());
  std::vector<cv::Point2f> to(dots.imagePoints.begin(), dots.imagePoints.end());
  const cv::Mat a = cv::estimateAffine2D(from, to);
  if (a.empty()) return false;
  const cv::Matx23d m(a);
  // A zero determinant counts as not mirrored.
  return m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0) > 0;
}

}  // namespace tessen
