// The pictures of the calibration report.
#pragma once

#include <opencv2/core.hpp>

#include "base/plot_axes.h"
#include "calibration/report/report_record.h"

namespace tessen {

// Width of every report picture, in pixels.
constexpr int kReportPictureWidth = 960;
// A channel's residual picture: a title band, the display with display-pixel axes (base/plot_axes.h)
// filling the picture's width, and a legend band.
constexpr int kResidualTitleHeight = 40;
constexpr int kResidualLegendHeight = 64;
// Where the display sits in a residual picture.
DisplayPlacement ResidualPlacement(int displayWidth, int displayHeight);
int ResidualPictureHeight(int displayWidth, int displayHeight);
// Size of the histogram picture.
constexpr int kHistogramHeight = 640;

// The factor by which a channel's residual arrows are drawn longer than they are: a 1-2-5 step
// that draws the 95th-percentile residual about 20 picture pixels long (1 for no residual).
double ArrowMagnification(const ChannelReport& channel, int displayWidth);

// The arrows' colours: residual length from 0 to the 95th percentile rounded up to a 1-2-5 step
// (longer ones take the top colour), on a colour map whose lightness rises all the way, so the
// longest arrows are drawn in the colour with the most contrast against the dark display area.
ColourScale ResidualArrowScale(const ChannelReport& channel);
// The display area's colour in the residual pictures.
cv::Scalar ResidualDisplayAreaColour();

// A channel's residual picture (BGR, kReportPictureWidth x ResidualPictureHeight): the display
// area with display-pixel axes and ticks, marked not measured outside the dot-covered area
// (covered_area.h); each used dot as a point with its residual as an arrow, magnified and coloured by its
// length; rejected outliers as white crosses; the fit's R^2 limit as a circle around the
// distortion centre; a title line with channel, model and RMS / max; a legend with the colour
// scale, the magnification and the marks.
cv::Mat DrawChannelResiduals(const CalibrationReport& report, int channel);

// The histogram picture (BGR, kReportPictureWidth x kHistogramHeight): one panel per fitted
// channel, the counts of its used dots' residual lengths over a common scale, with its RMS
// marked.
cv::Mat DrawResidualHistogram(const CalibrationReport& report);

}  // namespace tessen
