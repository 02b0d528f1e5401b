/*
 * Draws plot elements onto OpenCV images: a framed display area with ticked, labelled axes and
 * axis titles, colour legends, outlines of masked areas, and text in which each degree sign is
 * drawn as a small ring. A DisplayPlacement, filled by PlaceDisplay, maps display coordinates from
 * 0 to W and 0 to H onto the picture through its origin and scale, and its margins grow with the
 * text factor. The drawing functions read the placement through ToPicture. A ColourScale turns a
 * value into a position between 0 and 1, linear or logarithmic, and then into an entry of a cached
 * OpenCV colour-map table. PutPlotText and PlotTextSize split text in the same way, so measured
 * sizes match what is drawn.
 */
#include "base/plot_axes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include <opencv2/imgproc.hpp>

namespace tessen {

namespace {

constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kLabelScale = 0.4;
constexpr int kTickLength = 5;
// Sub-pixel drawing: coordinates carry this many fractional bits.
constexpr int kShift = 4;

// Scales by 2^kShift = 16 and rounds, so 10.53 becomes 168. The drawing calls given kShift read
// this back as 10.5 pixels.
cv::Point Fixed(cv::Point2d p) {
  return cv::Point(int(std::lround(p.x * (1 << kShift))), int(std::lround(p.y * (1 << kShift))));
}

std::string Label(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
}

cv::Size TextSize(const std::string& text, double scale) { return PlotTextSize(text, scale); }

// Scale 0.4 gives int(1.1) = 1 and scale 1.0 gives int(2.0) = 2; the width is never below 1.
int StrokeWidth(double scale) { return std::max(1, int(scale * 1.5 + 0.5)); }

constexpr const char* kDegreeSign = "\xC2\xB0";

// The ring that stands for a degree sign after text of font height `height`: its radius, and
// the room it takes along the line.
double DegreeRadius(int height) { return std::max(1.5, 0.17 * height); }
// For height 10 and thickness 1, the radius is max(1.5, 1.7) = 1.7, so the advance is ceil(3.4 + 1
// + 2.4) = 7 pixels.
int DegreeAdvance(int height, int thickness) {
  return int(std::ceil(2 * DegreeRadius(height) + thickness + 2 * std::max(1.0, 0.12 * height)));
}

// `text` cut at its degree signs: the pieces between them, one more than there are signs.
std::vector<std::string> DegreePieces(const std::string& text) {
  // "12" followed by a degree sign gives {"12", ""}. Text without a sign gives a single piece: the
  // whole text.
  std::vector<std::string> pieces;
  size_t start = 0;
  // at + 2 steps over the sign's two bytes to the text after it.
  for (size_t at; (at = text.find(kDegreeSign, start)) != std::string::npos; start = at + 2) {
    pieces.push_back(text.substr(start, at - start));
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

// Values are rounded after scaling: 80 at text factor 1.5 becomes 120.
int Scaled(int margin, double text) { return int(std::lround(margin * text)); }

// The OpenCV colour map as a 256-entry table.
const cv::Mat& ColourTable(int colourMap) {
  // There is one table per colour-map index from 0 to 31; indices outside that range are clamped
  // to the nearest end.
  static cv::Mat tables[32];
  static std::once_flag once[32];
  const int index = std::clamp(colourMap, 0, 31);
  // call_once builds each table on first request, and only once even when several threads ask at
  // the same time.
  std::call_once(once[index], [&] {
    cv::Mat ramp(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i) ramp.at<uint8_t>(i) = uint8_t(i);
    // Mapping the ramp 0..255 makes column i of the table the colour that the map gives to i.
    cv::applyColorMap(ramp, tables[index], index);
  });
  return tables[index];
}

double Linearised(double sample) {
  // The sRGB transfer curve: a channel value of 255 gives 1.0 and 0 gives 0.
  const double s = std::clamp(sample, 0.0, 255.0) / 255.0;
  return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(const cv::Scalar& bgr) {
  // The Scalar is in BGR order, so index 2 is red.
  return 0.2126 * Linearised(bgr[2]) + 0.7152 * Linearised(bgr[1]) + 0.0722 * Linearised(bgr[0]);
}

}  // namespace

double NiceFloor(double v) {
  const double decade = std::pow(10.0, std::floor(std::log10(v)));
  for (double m : {5.0, 2.0, 1.0}) {
    // Returns the largest of 5, 2 and 1 times the decade that is not above v: 37 gives 20 and 0.8
    // gives 0.5. The 1e-12 slack stops log10 and pow rounding from dropping an exact 50 to 20.
    if (m * decade <= v * (1.0 + 1e-12)) return m * decade;
  }
  return decade;
}

double NiceCeil(double v) {
  const double decade = std::pow(10.0, std::floor(std::log10(v)));
  for (double m : {1.0, 2.0, 5.0}) {
    // Returns the smallest of 1, 2 and 5 times the decade that is not below v: 37 gives 50. A
    // value such as 70 passes all three and gets 100 from the line below.
    if (m * decade >= v * (1.0 - 1e-12)) return m * decade;
  }
  return 10.0 * decade;
}

int DisplayPlacement::MarginLeft() const { return Scaled(kAxisMarginLeft, text); }
int DisplayPlacement::MarginBottom() const { return Scaled(kAxisMarginBottom, text); }
int DisplayPlacement::MarginRight() const { return Scaled(kAxisMarginRight, text); }
int DisplayPlacement::MarginTop() const { return Scaled(kAxisMarginTop, text); }

cv::Rect DisplayPlacement::Area() const {
  const cv::Point2d a = ToPicture(0, 0), b = ToPicture(W, H);
  const cv::Point topLeft(int(std::lround(a.x)), int(std::lround(a.y)));
  return cv::Rect(topLeft, cv::Point(int(std::lround(b.x)), int(std::lround(b.y))));
}

DisplayPlacement PlaceDisplay(int W, int H, int left, int top, int width, double text) {
  DisplayPlacement place;
  // Keeping W and H at 1 or more keeps the scale finite. A non-positive text factor becomes 1.
  place.W = std::max(1, W);
  place.H = std::max(1, H);
  place.text = text > 0.0 ? text : 1.0;
  place.origin = cv::Point2d(left + place.MarginLeft(), top);
  // Display units map onto the width left between the margins: 640 pixels for W = 1280 gives scale
  // 0.5.
  place.scale = double(std::max(1, width - place.MarginLeft() - place.MarginRight())) / place.W;
  return place;
}

int AxesHeight(const DisplayPlacement& place) {
  // Only the bottom margin is added to the scaled display height, not the top one.
  return int(std::lround(place.H * place.scale)) + place.MarginBottom();
}

std::vector<double> NiceTicks(double lo, double hi, int maxCount) {
  std::vector<double> ticks;
  // Returns an empty list for a reversed or non-finite range, or for a count below 1. A NaN bound
  // fails the hi >= lo test.
  if (!(hi >= lo) || !std::isfinite(lo) || !std::isfinite(hi) || maxCount < 1) return ticks;
  // When lo equals hi, a tiny positive span keeps log10 finite.
  const double span = std::max(hi - lo, std::abs(hi) * 1e-12 + 1e-300);
  // For 0..1280 with at most 8 ticks, span/8 = 160, so the step starts at 100. A step of 100 gives
  // 13 ticks, too many; 200 gives seven ticks: 0, 200, ..., 1200.
  double step = std::pow(10.0, std::floor(std::log10(span / maxCount)));
  // Each pass tries steps ten times larger; the 64 passes bound the search.
  for (int guard = 0; guard < 64; ++guard) {
    for (double m : {1.0, 2.0, 5.0}) {
      const double s = m * step;
      // The 1e-9 slack counts a bound that lies on a multiple of s up to rounding.
      const double first = std::ceil(lo / s - 1e-9), last = std::floor(hi / s + 1e-9);
      if (last - first + 1 <= maxCount) {
        // A zero product is stored as 0.0, so -0.0 never prints as "-0".
        for (double k = first; k <= last; ++k) ticks.push_back(k * s == 0.0 ? 0.0 : k * s);
        return ticks;
      }
    }
    step *= 10.0;
  }
  return ticks;
}

void DrawDisplayAxes(cv::Mat& canvas, const DisplayPlacement& place, const cv::Scalar& colour,
                     const std::string& unit) {
  const cv::Point2d topLeft = place.ToPicture(0, 0), bottomRight = place.ToPicture(place.W, place.H);
  cv::rectangle(canvas, Fixed(topLeft), Fixed(bottomRight), colour, 1, cv::LINE_AA, kShift);

  const double labelScale = kLabelScale * place.text;
  const int tick = Scaled(kTickLength, place.text), gap = Scaled(3, place.text);
  const int spacing = Scaled(80, place.text);
  const double widthPx = bottomRight.x - topLeft.x, heightPx = bottomRight.y - topLeft.y;
  // Places about one x tick per 80 scaled pixels, with at least two. Each tick sits on the y = H
  // edge pointing down, with its label centred under it.
  for (double x : NiceTicks(0.0, place.W, std::max(2, int(widthPx / spacing)))) {
    const cv::Point2d at(place.ToPicture(x, place.H));
    cv::line(canvas, Fixed(at), Fixed(at + cv::Point2d(0, tick)), colour, 1, cv::LINE_AA, kShift);
    const std::string text = Label(x);
    const cv::Size size = TextSize(text, labelScale);
    PutPlotText(canvas, text, cv::Point(int(std::lround(at.x)) - size.width / 2, int(at.y) + tick + gap + size.height),
                labelScale, colour);
  }
  // y ticks sit on the x = 0 edge pointing left, with right-aligned labels before them, centred on
  // the tick's row.
  for (double y : NiceTicks(0.0, place.H, std::max(2, int(heightPx / spacing)))) {
    const cv::Point2d at(place.ToPicture(0, y));
    cv::line(canvas, Fixed(at), Fixed(at - cv::Point2d(tick, 0)), colour, 1, cv::LINE_AA, kShift);
    const std::string text = Label(y);
    const cv::Size size = TextSize(text, labelScale);
    PutPlotText(canvas, text, cv::Point(int(at.x) - tick - gap - size.width, int(std::lround(at.y)) + size.height / 2),
                labelScale, colour);
  }
  const std::string xTitle = "x (" + unit + ")";
  const cv::Size xSize = TextSize(xTitle, labelScale);
  PutPlotText(canvas, xTitle,
              cv::Point(int(topLeft.x + widthPx / 2) - xSize.width / 2,
                        int(bottomRight.y) + place.MarginBottom() - Scaled(4, place.text)),
              labelScale, colour);
  // The y title, turned to run up the left margin.
  const std::string yTitle = "y (" + unit + ")";
  const cv::Size ySize = TextSize(yTitle, labelScale);
  // putText draws only horizontal text. So the title is drawn into a one-channel mask, rotated,
  // and then blended into the canvas in the axis colour.
  cv::Mat stripMask(ySize.height + Scaled(6, place.text), ySize.width + 4, CV_8U, cv::Scalar(0));
  PutPlotText(stripMask, yTitle, cv::Point(2, ySize.height + Scaled(2, place.text)), labelScale, cv::Scalar(255));
  cv::rotate(stripMask, stripMask, cv::ROTATE_90_COUNTERCLOCKWISE);
  const int x0 = int(place.origin.x) - place.MarginLeft() + 1;
  const int y0 = int(topLeft.y + heightPx / 2) - stripMask.rows / 2;
  // Clipping to the canvas cuts off any part of the title that reaches past the image edge.
  const cv::Rect target = cv::Rect(x0, y0, stripMask.cols, stripMask.rows) & cv::Rect(0, 0, canvas.cols, canvas.rows);
  if (target.area() > 0) {
    // The mask part is offset by however much the target was clipped on the left or the top.
    const cv::Mat maskPart = stripMask(cv::Rect(target.x - x0, target.y - y0, target.width, target.height));
    cv::Mat region = canvas(target);
    // Blend by the anti-aliased text's coverage.
    for (int r = 0; r < region.rows; ++r) {
      for (int c = 0; c < region.cols; ++c) {
        const double a = maskPart.at<uint8_t>(r, c) / 255.0;
        if (a <= 0.0) continue;
        cv::Vec3b& p = region.at<cv::Vec3b>(r, c);
        // The canvas is read as three 8-bit channels. Each channel moves towards the colour by the
        // mask coverage, so a mask value of 128 gives about half of each.
        for (int k = 0; k < 3; ++k) p[k] = cv::saturate_cast<uint8_t>(p[k] * (1.0 - a) + colour[k] * a);
      }
    }
  }
}

double ColourScale::Position(double value) const {
  // NaN values sit at the low end, and so do zero or negative values on a log scale.
  if (std::isnan(value)) return 0.0;
  double t;
  if (logarithmic) {
    if (!(value > 0.0)) return 0.0;
    // With low 0.001 and high 10, the value 0.1 lies two decades of four up, at 0.5.
    t = (std::log(value) - std::log(low)) / (std::log(high) - std::log(low));
  } else {
    // A linear scale whose high is not above its low puts every value at 0.
    t = high > low ? (value - low) / (high - low) : 0.0;
  }
  return std::clamp(t, 0.0, 1.0);
}

cv::Scalar ColourScale::Colour(double value) const {
  const cv::Mat& table = ColourTable(colourMap);
  // With firstIndex 0 and lastIndex 255, position 0.5 gives lround(127.5) = 128.
  const int index = firstIndex + int(std::lround(Position(value) * (lastIndex - firstIndex)));
  const cv::Vec3b c = table.at<cv::Vec3b>(0, std::clamp(index, 0, 255));
  return cv::Scalar(c[0], c[1], c[2]);
}

ColourScale LogScaleUpTo(double maximum, double low) {
  ColourScale scale;
  scale.logarithmic = true;
  scale.low = low > 0.0 ? low : 1e-3;
  // Takes the next power of ten at or above maximum: 37 gives 100, and the 1e-12 keeps an exact
  // 100 at 100 instead of 1000. A maximum of 0 or less gives 0, so high falls back to ten times
  // low.
  const double decade = maximum > 0.0 ? std::pow(10.0, std::ceil(std::log10(maximum) - 1e-12)) : 0.0;
  // Keeps at least one decade, so the logarithmic span is never zero.
  scale.high = std::max(decade, 10.0 * scale.low);
  return scale;
}

ColourScale ClippedLinearScale(const cv::Mat& values, double percentile, const cv::Mat& mask) {
  std::vector<float> kept;
  for (int y = 0; y < values.rows; ++y) {
    const float* row = values.ptr<float>(y);
    const uint8_t* m = mask.empty() ? nullptr : mask.ptr<uint8_t>(y);
    for (int x = 0; x < values.cols; ++x) {
      // values must hold 32-bit floats, and a given mask must be an 8-bit image of the same size.
      // Only finite values under non-zero mask entries are kept.
      if ((m == nullptr || m[x]) && std::isfinite(row[x])) kept.push_back(row[x]);
    }
  }
  ColourScale scale;
  double top = 0.0;
  if (!kept.empty()) {
    // Picks the element for the percentile. For 99 over 101 kept values the rank is 0.99 * 100 +
    // 0.5 = 99.5, which truncates to 99.
    const size_t k = std::min(kept.size() - 1, size_t(std::clamp(percentile, 0.0, 100.0) / 100.0 * (kept.size() - 1) + 0.5));
    // nth_element only puts the k-th smallest value in place; the other values stay unordered.
    std::nth_element(kept.begin(), kept.begin() + k, kept.end());
    top = kept[k];
  }
  // When no value is kept, or the top value is not positive, high keeps its default.
  if (top > 0.0) scale.high = NiceCeil(top);
  return scale;
}

namespace {

// One tick of a colour legend: where it meets the bar, and its label's text and place.
struct LegendTick {
  cv::Point from, to;
  std::string text;
  cv::Point origin;  // the label's baseline, left end
  cv::Size size;
  int baseline = 0;
};

std::vector<LegendTick> LegendTicks(const cv::Rect& bar, const ColourScale& scale, const std::string& unit,
                                    int canvasWidth, double textSize) {
  // A bar taller than it is wide is vertical; a square bar counts as horizontal.
  const bool vertical = bar.height > bar.width;
  const int length = vertical ? bar.height : bar.width;
  const double labelScale = kLabelScale * textSize;
  const int tick = Scaled(kTickLength, textSize), gap = Scaled(3, textSize);
  std::vector<double> values;
  if (scale.logarithmic) {
    // Log ticks fall on powers of ten: low 0.001 and high 10 give 0.001, 0.01, 0.1, 1 and 10.
    for (double d = std::pow(10.0, std::ceil(std::log10(scale.low) - 1e-9)); d <= scale.high * (1 + 1e-9); d *= 10.0) {
      values.push_back(d);
    }
  } else {
    // Places about one linear tick per 40 scaled pixels of bar, with at least two.
    values = NiceTicks(scale.low, scale.high, std::max(2, length / Scaled(40, textSize)));
  }
  std::vector<LegendTick> ticks;
  for (double v : values) {
    LegendTick t;
    const double at = scale.Position(v);
    t.text = Label(v) + (unit.empty() ? "" : " " + unit);
    t.size = PlotTextSize(t.text, labelScale, &t.baseline);
    if (vertical) {
      // Position 0 lands on the bottom row of the bar and position 1 on its top row.
      const int y = bar.y + bar.height - 1 - int(std::lround(at * (bar.height - 1)));
      t.from = cv::Point(bar.x + bar.width, y);
      t.to = cv::Point(bar.x + bar.width + tick, y);
      // Labels to the right of a vertical bar are centred on their tick's row.
      t.origin = cv::Point(bar.x + bar.width + tick + gap, y + t.size.height / 2);
    } else {
      const int x = bar.x + int(std::lround(at * (bar.width - 1)));
      t.from = cv::Point(x, bar.y + bar.height);
      t.to = cv::Point(x, bar.y + bar.height + tick);
      // Labels of a horizontal bar are centred under their tick but kept inside the canvas width.
      const int left = std::clamp(x - t.size.width / 2, 0, std::max(0, canvasWidth - t.size.width));
      t.origin = cv::Point(left, bar.y + bar.height + tick + gap + t.size.height);
    }
    ticks.push_back(t);
  }
  return ticks;
}

}  // namespace

void DrawColourLegend(cv::Mat& canvas, const cv::Rect& bar, const ColourScale& scale, const std::string& unit,
                      const cv::Scalar& textColour, double text) {
  if (bar.width <= 0 || bar.height <= 0) return;
  const bool vertical = bar.height > bar.width;
  const int length = vertical ? bar.height : bar.width;
  // The value at a place along the bar: the inverse of Position.
  const auto valueAt = [&](double t) {
    return scale.logarithmic ? std::exp(std::log(scale.low) + t * (std::log(scale.high) - std::log(scale.low)))
                             : scale.low + t * (scale.high - scale.low);
  };
  for (int i = 0; i < length; ++i) {
    // Pixel 0 takes the value at low and pixel length-1 the value at high; a one-pixel bar shows
    // only low.
    const double t = length > 1 ? double(i) / (length - 1) : 0.0;
    const cv::Scalar c = scale.Colour(valueAt(t));
    if (vertical) {
      // A vertical bar fills from its bottom row upwards, so its low end matches the tick
      // placement in LegendTicks.
      const int y = bar.y + bar.height - 1 - i;
      cv::line(canvas, cv::Point(bar.x, y), cv::Point(bar.x + bar.width - 1, y), c);
    } else {
      const int x = bar.x + i;
      cv::line(canvas, cv::Point(x, bar.y), cv::Point(x, bar.y + bar.height - 1), c);
    }
  }
  // The frame is drawn after the fill, so it stays on top.
  cv::rectangle(canvas, bar, textColour, 1);
  for (const LegendTick& t : LegendTicks(bar, scale, unit, canvas.cols, text)) {
    cv::line(canvas, t.from, t.to, textColour);
    PutPlotText(canvas, t.text, t.origin, kLabelScale * text, textColour);
  }
}

cv::Rect ColourLegendBounds(const cv::Rect& bar, const ColourScale& scale, const std::string& unit, int canvasWidth,
                            double text) {
  cv::Rect bounds = bar;
  for (const LegendTick& t : LegendTicks(bar, scale, unit, canvasWidth, text)) {
    // The +1 makes the rectangle include the tick's end pixel, since a Rect stops before its far
    // corner.
    bounds |= cv::Rect(t.from, t.to + cv::Point(1, 1));
    // A label's box runs from the top of the text down past its baseline, matching where
    // DrawColourLegend draws it from the same LegendTicks.
    bounds |= cv::Rect(t.origin.x, t.origin.y - t.size.height, t.size.width, t.size.height + t.baseline);
  }
  return bounds;
}

void DrawAreaOutline(cv::Mat& canvas, const DisplayPlacement& place, const cv::Mat& mask, const cv::Scalar& colour,
                     int thickness) {
  if (mask.empty()) return;
  // Any non-zero mask entry counts as inside.
  cv::Mat binary = mask != 0;
  // A border of zeros, so that an area reaching the display's edge is closed along it.
  cv::copyMakeBorder(binary, binary, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
  std::vector<std::vector<cv::Point>> contours;
  // RETR_LIST returns holes as well as outer borders, so each one gets its own outline.
  cv::findContours(binary, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
  for (const std::vector<cv::Point>& contour : contours) {
    std::vector<cv::Point> scaled;
    scaled.reserve(contour.size());
    // Contour points are pixel indices (shifted by the border); a pixel's middle is at +0.5.
    for (const cv::Point& p : contour) scaled.push_back(Fixed(place.ToPicture(p.x - 0.5, p.y - 0.5)));
    cv::polylines(canvas, scaled, true, colour, thickness, cv::LINE_AA, kShift);
  }
}

double ContrastRatio(const cv::Scalar& a, const cv::Scalar& b) {
  const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
  // White against black gives 1.05 / 0.05 = 21, and equal colours give 1. The order of the
  // arguments does not matter.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void PutPlotText(cv::Mat& canvas, const std::string& text, cv::Point origin, double scale, const cv::Scalar& colour) {
  const int thickness = StrokeWidth(scale);
  const std::vector<std::string> pieces = DegreePieces(text);
  // Rings are sized from the height of "0", so every sign in one text gets the same ring.
  const int height = cv::getTextSize("0", kFont, scale, thickness, nullptr).height;
  int x = origin.x;
  for (size_t i = 0; i < pieces.size(); ++i) {
    // Empty pieces, from a sign at the start or two signs in a row, draw nothing and add no width.
    if (!pieces[i].empty()) {
      cv::putText(canvas, pieces[i], cv::Point(x, origin.y), kFont, scale, colour, thickness, cv::LINE_AA);
      x += cv::getTextSize(pieces[i], kFont, scale, thickness, nullptr).width;
    }
    if (i + 1 < pieces.size()) {
      // A ring at the top of the digits, as a degree sign sits.
      const double r = DegreeRadius(height);
      // The ring is centred in its advance, one radius plus half a stroke below the top of the
      // digits.
      const cv::Point2d centre(x + DegreeAdvance(height, thickness) / 2.0, origin.y - height + r + thickness / 2.0);
      cv::circle(canvas, Fixed(centre), int(std::lround(r * (1 << kShift))), colour, thickness, cv::LINE_AA, kShift);
      x += DegreeAdvance(height, thickness);
    }
  }
}

cv::Size PlotTextSize(const std::string& text, double scale, int* baseline) {
  const int thickness = StrokeWidth(scale);
  const std::vector<std::string> pieces = DegreePieces(text);
  // Uses the same splitting and measures as PutPlotText, so the width matches what that function
  // draws.
  const int height = cv::getTextSize("0", kFont, scale, thickness, nullptr).height;
  cv::Size size(0, 0);
  int below = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    int pieceBaseline = 0;
    const cv::Size piece = cv::getTextSize(pieces[i], kFont, scale, thickness, &pieceBaseline);
    if (!pieces[i].empty()) {
      size.width += piece.width;
      size.height = std::max(size.height, piece.height);
    }
    // The baseline depth is taken over every piece, including empty ones.
    below = std::max(below, pieceBaseline);
    if (i + 1 < pieces.size()) {
      size.width += DegreeAdvance(height, thickness);
      // A sign raises the height to at least the digit height.
      size.height = std::max(size.height, height);
    }
  }
  if (baseline != nullptr) *baseline = below;
  return size;
}

}  // namespace tessen
