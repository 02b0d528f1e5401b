// The projection-uncertainty picture of one channel (uncertainty_<channel>.png).
#pragma once

#include <opencv2/core.hpp>

#include "base/plot_axes.h"
#include "calibration/report/report_record.h"

namespace tessen {

// Height of the picture: a title band of 40 pixels, the display placed kReportPictureWidth wide
// with its axes (PlaceDisplay, AxesHeight) and a legend band of 50.
int UncertaintyPictureHeight(int displayWidth, int displayHeight);

// The colour scale of a sigma map: logarithmic from `low` to `high` display pixels, both 1-2-5
// steps. `low` is a tenth of the covered area's median rounded down, so the measured area shows
// its variation; `high` the covered area's largest sigma rounded up (the grid's largest when no
// grid point is covered), and at least 10 `low`: outside the covered area the picture is marked
// not measured, and its larger sigma take the end colour.
ColourScale ChooseUncertaintyScale(const UncertaintyMap& map);

// The legend band's parts, in picture pixels: the colour bar, the rectangle its ticks and labels
// take (the bar's included), and the three notes beside it ("1 sigma, log scale",
// "white line: dot-covered area" and covered_area.h's kNotMeasuredNote), each note's rectangle
// its text's extent. The notes start right of the labels, so that none overlaps another.
struct UncertaintyLegendLayout {
  cv::Rect bar, legend, scaleNote, outlineNote, notMeasuredNote;
};
UncertaintyLegendLayout LayOutUncertaintyLegend(const ColourScale& scale, int legendTop);

// BGR, kReportPictureWidth wide: a title with the channel and the figures of the covered area;
// the display with each pixel coloured by its sigma (bilinear between grid points) on the log
// scale; the dot-covered area outlined in white and everything outside it marked not measured
// (covered_area.h MarkNotMeasured: a sigma there is an extrapolation's, not a measured figure);
// display-pixel axes; a legend with the colour bar. An empty map draws the frame and says so.
cv::Mat DrawUncertaintyMap(const CalibrationReport& report, int channel);

}  // namespace tessen
