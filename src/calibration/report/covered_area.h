// The dot-covered area of a channel fit: the convex hull of the dots it used, in display pixels
// with rows downward (the dot pattern's y runs upward, so a dot (x, y) sits at (x, H - y)).
// Inside it the model interpolates between measured dots; outside it extrapolates.
#pragma once

#include <opencv2/core/types.hpp>

#include <vector>

#include "calibration/report/report_record.h"

namespace tessen {

// The hull's corners; empty for fewer than three dots.
std::vector<cv::Point2f> CoveredArea(const std::vector<ReportedDot>& used, int displayHeight);

// Display pixel (x, y), rows downward, lies inside `hull` or on its edge.
bool InsideCoveredArea(const std::vector<cv::Point2f>& hull, double x, double y);

}  // namespace tessen
