// The pictures of the calibration report.
#pragma once

#include <opencv2/core.hpp>

#include "calibration/report/report_record.h"

namespace tessen {

// Width of every report picture, in pixels.
constexpr int kReportPictureWidth = 960;
// Height of a channel's residual picture: a title band, the display at kReportPictureWidth / W
// pixels per display pixel, and a legend band.
constexpr int kResidualTitleHeight = 40;
constexpr int kResidualLegendHeight = 64;
int ResidualPictureHeight(int displayWidth, int displayHeight);
// Size of the histogram picture.
constexpr int kHistogramHeight = 640;

// The factor by which a channel's residual arrows are drawn longer than they are: a 1-2-5 step
// that draws the 95th-percentile residual about 20 picture pixels long (1 for no residual).
double ArrowMagnification(const ChannelReport& channel, int displayWidth);

// A channel's residual picture (BGR, kReportPictureWidth x ResidualPictureHeight): the display
// area; each used dot as a point with its residual as an arrow, magnified and coloured by its
// length; rejected outliers as white crosses; the fit's R^2 limit as a circle around the
// distortion centre; a title line with channel, model and RMS / max; a legend with the colour
// scale, the magnification and the marks.
cv::Mat DrawChannelResiduals(const CalibrationReport& report, int channel);

// The histogram picture (BGR, kReportPictureWidth x kHistogramHeight): one panel per fitted
// channel, the counts of its used dots' residual lengths over a common scale, with its RMS
// marked.
cv::Mat DrawResidualHistogram(const CalibrationReport& report);

}  // namespace tessen
