// The dot-covered area of a channel fit: the convex hull of the dots it used, in display pixels
// with rows downward (the dot pattern's y runs upward, so a dot (x, y) sits at (x, H - y)).
// Inside it the model interpolates between measured dots; outside it extrapolates.
#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

#include "calibration/report/report_record.h"

namespace tessen {

// The hull's corners; empty for fewer than three dots.
std::vector<cv::Point2f> CoveredArea(const std::vector<ReportedDot>& used, int displayHeight);

// Display pixel (x, y), rows downward, lies inside `hull` or on its edge.
bool InsideCoveredArea(const std::vector<cv::Point2f>& hull, double x, double y);

// `hull` (display pixels) drawn at `scale` picture pixels per display pixel into a `size` mask:
// CV_8U, 255 inside. All 0 for an empty hull.
cv::Mat CoveredMask(const std::vector<cv::Point2f>& hull, double scale, cv::Size size);

// Marks the pixels of `plot` (BGR) where `measured` (CV_8U, the plot's size) is 0 as not
// measured: their colour faded towards grey, under grey diagonal hatching, so that nothing drawn
// there reads as a measured figure. The pictures' legends say so with kNotMeasuredNote.
void MarkNotMeasured(cv::Mat& plot, const cv::Mat& measured);
extern const char* const kNotMeasuredNote;

// How much of the display, and of the part of it the lens shows, the green dots used measured
// (their convex hull). The lens shows, about the green distortion centre, the radius of
// ShownDisplayRadius (distortion/radial_profile_check.h): the square root of the HMD file's
// undistort_r2_cutoff before this calibration where it set one, else the display's inscribed
// circle about that centre; its area is the part of that disc on the display.
struct MeasuredCoverage {
  bool computed = false;   // false without a green fit of three dots or more
  double displayShare = 0;  // of W x H
  double lensShare = 0;     // of the lens's area
  std::string lensArea;     // what the lens's area is, e.g. "the display's inscribed circle about the lens centre"
  double lensCentreX = 0, lensCentreY = 0, lensRadius = 0;  // display pixels, y down
  // The bands along each edge without a dot: from the edge to the nearest dot used, as a share
  // of the display's height (top, bottom) or width (left, right).
  double unseenTop = 0, unseenBottom = 0, unseenLeft = 0, unseenRight = 0;
};
MeasuredCoverage MeasureCoverage(const CalibrationReport& report);

// The default of "check_lens_measured_share" (ExtractionSettings): below this share of the lens's
// area measured the verdict is CHECK; the rest of what the eye
// sees through the lens is extrapolated.
constexpr double kCheckLensMeasuredShare = 0.9;
// An edge band without dots is named from this share of the display on.
constexpr double kNamedUnseenBand = 0.02;

// The unmeasured regions in words: "the top 31 % and bottom 29 % of the display were never
// seen", or, when no edge band reaches kNamedUnseenBand, "12 % of the area the lens shows, out
// beyond the dots, was never seen".
std::string UnmeasuredRegions(const MeasuredCoverage& coverage);

}  // namespace tessen
