#include "calibration/report/covered_area.h"

#include <opencv2/imgproc.hpp>

namespace tessen {

std::vector<cv::Point2f> CoveredArea(const std::vector<ReportedDot>& used, int displayHeight) {
  std::vector<cv::Point2f> points, hull;
  if (used.size() < 3) return hull;
  for (const ReportedDot& dot : used) {
    points.emplace_back(static_cast<float>(dot.x), static_cast<float>(displayHeight - dot.y));
  }
  cv::convexHull(points, hull);
  return hull;
}

bool InsideCoveredArea(const std::vector<cv::Point2f>& hull, double x, double y) {
  if (hull.size() < 3) return false;
  return cv::pointPolygonTest(hull, cv::Point2f(static_cast<float>(x), static_cast<float>(y)), false) >= 0;
}

}  // namespace tessen
