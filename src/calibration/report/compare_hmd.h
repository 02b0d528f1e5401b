// How far apart two HMD files put the picture of one eye: for every display pixel p, the
// direction that file a gives it, and the display position p' at which file b shows that same
// direction. |p' - p| in display pixels, per colour channel.
//
// A direction is what /predistort's pinhole map makes of a pixel (the eye's intrinsics and the
// channel's distortion model, without the eye-to-head rotation), so two files whose optics
// differ only by a shift of the whole display by d pixels differ by exactly |d| everywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <opencv2/core.hpp>

#include "hmd/hmd_configuration.h"

namespace tessen {

// |p' - p| over a set of display pixels.
struct DisagreementFigures {
  double rms = 0.0;   // display pixels, over the compared pixels
  double max = 0.0;
  int64_t compared = 0;
  // Pixels without a position: a model that gives none at p in file a, or no display position
  // in file b for its direction (outside b's display, or b's model can't be inverted there).
  int64_t leftOut = 0;
};

struct ChannelDisagreement {
  DisagreementFigures measured;  // over the measured area
  DisagreementFigures whole;     // over the whole display
  // CV_32F, one element per display pixel: |p' - p|, NaN where left out or not compared. Kept
  // for green only (the heat map's); red's and blue's are released once summarised and passed
  // to CompareHmdEyes's `channelDone`.
  cv::Mat distance;
};

// The area both files have measured: the display pixels (x, y) within radius r_f of each file's
// green distortion centre c_f (display pixels, distortion/display_frame.h ToPixels of the green
// model's centre), with r_f = (W/2) sqrt(r2max_f) from the green model's r2max (the largest R^2
// of the dots its calibration used, around that centre), or the radius given.
struct MeasuredArea {
  bool givenRadius = false;       // true: both radii are the radius the caller gave
  cv::Point2d centre[2];          // file a's, file b's; display pixels, y down
  double radius[2] = {0.0, 0.0};  // display pixels
  bool defaultR2max[2] = {false, false};  // the file's green r2max is the record default, 16
  cv::Mat mask;                   // CV_8U, W x H, 255 inside
  int64_t pixels = 0;
};

// The measured area of eye `eye` of `a` and `b` on their W x H display; `givenRadius` > 0
// replaces both files' radii.
MeasuredArea FindMeasuredArea(const HmdConfiguration& a, const HmdConfiguration& b, Eye eye, int W, int H,
                              double givenRadius);

struct HmdComparison {
  int width = 0, height = 0;  // the eye's display, from the device section
  MeasuredArea area;
  bool measuredOnly = false;  // only the measured area was compared: `whole` is left empty
  ChannelDisagreement channels[3];  // red, green, blue
};

// Compares eye `eye` of `a` and `b`, channel by channel (red, green, blue), over the measured area
// (FindMeasuredArea with `givenRadius`) and, unless `measuredOnly`, over the whole display,
// holding one file's directions for the eye's display at a time (about 1.2 GB at 8192 x 8192);
// `channelDone`, when given, is called with each channel as soon as it is measured. False with
// `error` set (one line, no "ERROR:") when the files' display sizes differ or are not positive.
// When the map builder refuses a file, `error` starts with its refusals (CreateDistortionMaps),
// the first without its "ERROR:  ", each on a line of its own, and ends with
// "ERROR:  Could not build the display's directions", so that the caller's "ERROR:  %s." prints
// them as they were.
bool CompareHmdEyes(const HmdConfiguration& a, const HmdConfiguration& b, Eye eye, HmdComparison& result,
                    std::string* error,
                    const std::function<void(int channel, const ChannelDisagreement&)>& channelDone = nullptr,
                    double givenRadius = 0.0, bool measuredOnly = false);

// "within each file's green r2max: 1234.5 px around ( 1047.6 , 1069.2 ) and 1234.5 px around
// ( ... ), 3001234 pixels" (followed by "; the first file's r2max is the default 16" for a file
// that records no measured radius) or, with a given radius, "within 800 px of both files' green
// distortion centres ( ... ) and ( ... ), 2010619 pixels": what the measured-area figures are over.
std::string MeasuredAreaDescription(const MeasuredArea& area);

// One channel's figures: "green  |p' - p|  RMS 0.012 px  max 0.080 px  ( 3000 pixels compared,
// 0 left out )".
std::string DisagreementLine(int channel, const DisagreementFigures& figures);

// How far a new calibration of one eye moved its picture from the model the HMD file held before:
// CompareHmdEyes of the previous file against the new one over the measured area only (the
// previous file's green r2max disc and the new one's). Made when the eye held a distortion model
// (green type not DISTORT_NONE) before the calibration.
struct ModelChange {
  bool compared = false;
  std::string area;                  // MeasuredAreaDescription of the area
  int64_t areaPixels = 0;
  DisagreementFigures channels[3];   // red, green, blue
};

// Fills `change` (compared = true) from eye `eye` of `previous` and `current`; false with
// `error` (CompareHmdEyes's) when they cannot be compared.
bool MeasureModelChange(const HmdConfiguration& previous, const HmdConfiguration& current, Eye eye,
                        ModelChange& change, std::string* error);

// The heat map of the green channel's |p' - p| over the whole display: a logarithmic colour
// scale (base/plot_axes.h LogScaleUpTo the green maximum) with its legend beside it, so that
// hundredths of a pixel and a hundred pixels both show; the measured area outlined in white;
// the area neither file measured (outside both files' measured discs) hatched as not measured
// (covered_area.h MarkNotMeasured);
// display-pixel axes with ticks; left-out pixels grey; a title line with the green figures in
// the measured area and over the display, the true maximum among them, and a second line with red
// and blue. A display narrower than 480 pixels is enlarged; the display is drawn at most
// kMaxHeatMapSide pixels on its longer side (a larger one is reduced), so the picture stays
// within about kMaxHeatMapSide + 400 pixels a side whatever the display's shape; above about 800
// pixels its text, ticks and margins grow with it, to stay legible when shown reduced. Written
// atomically; false when it could not be written.
constexpr int kMaxHeatMapSide = 1440;
bool WriteComparisonHeatMap(const HmdComparison& comparison, Eye eye, const std::string& path);

// /comparehmd <hmd a> <hmd b> <left or right> <output png> [measured radius px]: prints each
// channel's RMS and max |p' - p| in the measured area, then over the whole display, and writes
// the heat map. `givenRadius` > 0 replaces the files' green r2max radii. Exit status 0, or 1
// after an "ERROR:" line.
int RunCompareHmd(const std::string& hmdPathA, const std::string& hmdPathB, const std::string& eyeName,
                  const std::string& outputPath, double givenRadius = 0.0);

}  // namespace tessen
