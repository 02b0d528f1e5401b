// Drawing helpers shared by the pictures tessen writes (the calibration report's, /comparehmd's,
// /calibratecamera's coverage and /fovcircles): where a pixel area (a display or a camera image)
// sits in the picture, pixel axes with ticks, colour scales with their legend, the outline of an
// area, text (with a degree sign) and the contrast of two colours. Pictures are BGR, 8 bits a
// sample; pixels are x right, y down from the area's top-left corner
// (distortion/display_frame.h for a display).
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace tessen {

// Room that DrawDisplayAxes needs around the display area for its ticks and labels, at text
// size 1 (DisplayPlacement::text scales them).
constexpr int kAxisMarginLeft = 56;
constexpr int kAxisMarginBottom = 40;
constexpr int kAxisMarginRight = 16;  // half of the last x label overhangs the display's edge
constexpr int kAxisMarginTop = 8;     // half of the last y label

// Where a W x H display is drawn: display position (x, y) lands at picture position
// origin + (x, y) * scale. Pixel (i, j) covers the picture square from (i, j) to (i + 1, j + 1).
struct DisplayPlacement {
  int W = 0, H = 0;
  cv::Point2d origin;
  double scale = 1.0;
  // Size of the axes' text, ticks and margins, 1 for the report's 960-pixel pictures: a larger
  // picture that a viewer shows reduced keeps legible labels when its text grows with it.
  double text = 1.0;

  // The margins at this text size (the kAxisMargin* constants times `text`, rounded).
  int MarginLeft() const;
  int MarginBottom() const;
  int MarginRight() const;
  int MarginTop() const;

  cv::Point2d ToPicture(double x, double y) const { return origin + cv::Point2d(x, y) * scale; }
  // The display's rectangle in the picture (whole picture pixels, rounded).
  cv::Rect Area() const;
};

// Places a W x H display `width` picture pixels wide with its top-left corner at
// (left + MarginLeft(), top): the scale is (width - MarginLeft() - MarginRight()) / W, the
// margins those of text size `text`.
DisplayPlacement PlaceDisplay(int W, int H, int left, int top, int width, double text = 1.0);

// Picture height that PlaceDisplay's display takes with the axes below it
// (display height + MarginBottom()).
int AxesHeight(const DisplayPlacement& place);

// 1-2-5 steps (..., 0.5, 1, 2, 5, 10, 20, ...): the largest not above v > 0, and the smallest
// not below it.
double NiceFloor(double v);
double NiceCeil(double v);

// Tick values: multiples of one 1-2-5 step (1, 2, 5, 10, 20, ...) inside [lo, hi], the
// smallest such step giving at most `maxCount` ticks. Empty when hi < lo.
std::vector<double> NiceTicks(double lo, double hi, int maxCount);

// The display's outline, and along its bottom and left edges outward ticks at NiceTicks of
// 0..W and 0..H (pixels, about one tick per 80 picture pixels at text size 1) with their
// values, and the axis titles "x (<unit>)" / "y (<unit>)". Draws only in the margins and on the
// outline, so call it before or after filling the display area.
void DrawDisplayAxes(cv::Mat& canvas, const DisplayPlacement& place, const cv::Scalar& colour,
                     const std::string& unit = "display px");

// A mapping of values to colours of an OpenCV colour map, linear or logarithmic between `low`
// and `high`; values beyond either end take that end's colour, NaN takes the low end.
// Only the entries firstIndex..lastIndex of the colour map are used (to leave out an end that
// would vanish on the background).
struct ColourScale {
  double low = 0.0, high = 1.0;
  bool logarithmic = false;  // then low must be > 0
  int colourMap = cv::COLORMAP_TURBO;
  int firstIndex = 0, lastIndex = 255;

  // Place of `value` on the scale: 0 at low, 1 at high, clamped; on a logarithmic scale
  // (log v - log low) / (log high - log low).
  double Position(double value) const;
  cv::Scalar Colour(double value) const;
};

// A logarithmic scale for values from about 0 up to `maximum` that may span decades (a model
// difference that is hundredths of a pixel in one place and a hundred pixels in another): from
// `low` (> 0; smaller values take the bottom colour) to the smallest power of ten >= maximum,
// at least 10 low.
ColourScale LogScaleUpTo(double maximum, double low = 1e-3);

// A linear scale from 0 to the `percentile` (0..100) of the finite values of `values` (CV_32F;
// where `mask` (CV_8U, same size) is given, only its non-zero places count), rounded up to a
// 1-2-5 step; larger values take the top colour. 1 when no value is above 0.
ColourScale ClippedLinearScale(const cv::Mat& values, double percentile, const cv::Mat& mask = cv::Mat());

// A colour bar in `bar` (vertical when taller than wide, low at the bottom; horizontal
// otherwise, low at the left) with ticks and values beside it (right of a vertical bar, below a
// horizontal one): decades on a logarithmic scale, NiceTicks on a linear one, each label
// followed by `unit`, at text size `text` (1 for the report's pictures). The labels need about
// 70 `text` picture pixels right of a vertical bar and 20 `text` below a horizontal one;
// ColourLegendBounds gives the exact rectangle.
void DrawColourLegend(cv::Mat& canvas, const cv::Rect& bar, const ColourScale& scale, const std::string& unit,
                      const cv::Scalar& textColour, double text = 1.0);

// The rectangle DrawColourLegend draws in, the bar's ticks and labels included (a horizontal
// bar's end labels overhang its ends by half their width), for a canvas `canvasWidth` wide.
cv::Rect ColourLegendBounds(const cv::Rect& bar, const ColourScale& scale, const std::string& unit, int canvasWidth,
                            double text = 1.0);

// Outlines the area where `mask` (CV_8U, W x H of the placement's display, non-zero inside) is
// set: its boundary drawn as closed lines at the placement, `thickness` picture pixels wide.
void DrawAreaOutline(cv::Mat& canvas, const DisplayPlacement& place, const cv::Mat& mask, const cv::Scalar& colour,
                     int thickness = 2);

// The contrast ratio of two BGR colours, (L1 + 0.05) / (L2 + 0.05) with L1 >= L2 the relative
// luminances of sRGB (0.2126 R + 0.7152 G + 0.0722 B of the linearised samples): 1 for equal
// colours, 21 for black on white.
double ContrastRatio(const cv::Scalar& a, const cv::Scalar& b);

// Text at `origin` (its baseline's left end) in the pictures' font, strokes thicker as the text
// grows. The font has no degree sign: a "°" (UTF-8) in `text` is drawn as a small raised ring.
void PutPlotText(cv::Mat& canvas, const std::string& text, cv::Point origin, double scale, const cv::Scalar& colour);

// The size PutPlotText's `text` takes: width, and height above the baseline (as
// cv::getTextSize); `baseline`, when given, receives the depth below it.
cv::Size PlotTextSize(const std::string& text, double scale, int* baseline = nullptr);

}  // namespace tessen
