// Drawing helpers shared by the report's pictures of a display: where the display sits in the
// picture, display-pixel axes with ticks, colour scales with their legend, the outline of an
// area, and the contrast of two colours. Pictures are BGR, 8 bits a sample; display pixels are
// x right, y down from the display's top-left corner (distortion/display_frame.h).
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace tessen {

// Room that DrawDisplayAxes needs around the display area for its ticks and labels.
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

  cv::Point2d ToPicture(double x, double y) const { return origin + cv::Point2d(x, y) * scale; }
  // The display's rectangle in the picture (whole picture pixels, rounded).
  cv::Rect Area() const;
};

// Places a W x H display `width` picture pixels wide with its top-left corner at
// (left + kAxisMarginLeft, top): the scale is (width - kAxisMarginLeft - kAxisMarginRight) / W.
DisplayPlacement PlaceDisplay(int W, int H, int left, int top, int width);

// Picture height that PlaceDisplay's display takes with the axes below it
// (display height + kAxisMarginBottom).
int AxesHeight(const DisplayPlacement& place);

// 1-2-5 steps (..., 0.5, 1, 2, 5, 10, 20, ...): the largest not above v > 0, and the smallest
// not below it.
double NiceFloor(double v);
double NiceCeil(double v);

// Tick values: multiples of one 1-2-5 step (1, 2, 5, 10, 20, ...) inside [lo, hi], the
// smallest such step giving at most `maxCount` ticks. Empty when hi < lo.
std::vector<double> NiceTicks(double lo, double hi, int maxCount);

// The display's outline, and along its bottom and left edges outward ticks at NiceTicks of
// 0..W and 0..H (display pixels, about one tick per 80 picture pixels) with their values, and
// the axis titles "x (display px)" / "y (display px)". Draws only in the margins and on the
// outline, so call it before or after filling the display area.
void DrawDisplayAxes(cv::Mat& canvas, const DisplayPlacement& place, const cv::Scalar& colour);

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
// followed by `unit`. The labels need about 70 picture pixels right of a vertical bar and 20
// below a horizontal one.
void DrawColourLegend(cv::Mat& canvas, const cv::Rect& bar, const ColourScale& scale, const std::string& unit,
                      const cv::Scalar& textColour);

// Outlines the area where `mask` (CV_8U, W x H of the placement's display, non-zero inside) is
// set: its boundary drawn as closed lines at the placement, `thickness` picture pixels wide.
void DrawAreaOutline(cv::Mat& canvas, const DisplayPlacement& place, const cv::Mat& mask, const cv::Scalar& colour,
                     int thickness = 2);

// The contrast ratio of two BGR colours, (L1 + 0.05) / (L2 + 0.05) with L1 >= L2 the relative
// luminances of sRGB (0.2126 R + 0.7152 G + 0.0722 B of the linearised samples): 1 for equal
// colours, 21 for black on white.
double ContrastRatio(const cv::Scalar& a, const cv::Scalar& b);

// Text at `origin` (its baseline's left end) in the pictures' font.
void PutPlotText(cv::Mat& canvas, const std::string& text, cv::Point origin, double scale, const cv::Scalar& colour);

}  // namespace tessen
