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
// its variation; `high` the grid's largest sigma rounded up, but at most 10^4 `low` (larger
// values take the end colour; the title gives the true maximum).
ColourScale ChooseUncertaintyScale(const UncertaintyMap& map);

// The legend band's parts, in picture pixels: the colour bar, the rectangle its ticks and labels
// take (the bar's included), and the two notes beside it ("1 sigma, log scale" and
// "white line: dot-covered area"), each note's rectangle its text's extent. The notes start
// right of the labels, so that none overlaps another.
struct UncertaintyLegendLayout {
  cv::Rect bar, legend, scaleNote, outlineNote;
};
UncertaintyLegendLayout LayOutUncertaintyLegend(const ColourScale& scale, int legendTop);

// BGR, kReportPictureWidth wide: a title with the channel and the figures; the display with
// each pixel coloured by its sigma (bilinear between grid points) on the log scale; the
// dot-covered area outlined in white; display-pixel axes; a legend with the colour bar. An empty
// map draws the frame and says so.
cv::Mat DrawUncertaintyMap(const CalibrationReport& report, int channel);

}  // namespace tessen
