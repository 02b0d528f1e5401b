// The projection-uncertainty picture of one channel (uncertainty_<channel>.png).
#pragma once

#include <opencv2/core.hpp>

#include "calibration/report/report_record.h"

namespace tessen {

// Height of the picture: a title band of 40 pixels, the display at (kReportPictureWidth - 88) / W
// picture pixels per display pixel, an axis band of 44 and a legend band of 60.
int UncertaintyPictureHeight(int displayWidth, int displayHeight);

// The colour scale of a sigma map: logarithmic from `low` to `high` display pixels, both 1-2-5
// steps. `low` is a tenth of the covered area's median rounded down, so the measured area shows
// its variation; `high` the grid's largest sigma rounded up, but at most 10^4 `low` (larger
// values take the end colour; the title gives the true maximum).
struct UncertaintyScale {
  double low = 0, high = 0;
};
UncertaintyScale ChooseUncertaintyScale(const UncertaintyMap& map);

// BGR, kReportPictureWidth wide: a title with the channel and the figures; the display with
// each pixel coloured by its sigma (bilinear between grid points) on the log scale; the
// dot-covered area outlined in white; display-pixel axes with ticks along the left and bottom;
// a legend with the colour bar and its labels. An empty map draws the frame and says so.
cv::Mat DrawUncertaintyMap(const CalibrationReport& report, int channel);

}  // namespace tessen
