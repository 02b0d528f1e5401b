// For tests: undistortion maps that change nothing, so that a prepared image keeps the capture's
// pixels where they are.
#pragma once

#include <opencv2/core.hpp>

namespace tessen {

inline cv::Mat IdentityMap(cv::Size size) {
  cv::Mat map(size, CV_32FC2);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) map.at<cv::Vec2f>(y, x) = cv::Vec2f(static_cast<float>(x), static_cast<float>(y));
  }
  return map;
}

}  // namespace tessen
