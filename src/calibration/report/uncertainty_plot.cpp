/*
 * Draws a channel's projection-uncertainty picture. Every pixel of the display area is coloured by
 * the 1 sigma interpolated from the report's uncertainty grid, on a logarithmic colour scale. The
 * area outside the used dots is marked not measured and outlined, and axes, a legend and a title
 * with the covered-area figures complete it. ChooseUncertaintyScale picks the scale's range from
 * the map's figures and LayOutUncertaintyLegend places the bar and notes; DrawUncertaintyMap draws
 * with both. Placement is shared by UncertaintyPictureHeight and the drawing, so the canvas fits
 * the display area.
 */
#include "calibration/report/uncertainty_plot.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "calibration/report/covered_area.h"
#include "calibration/report/residual_plots.h"
#include "distortion/distortion_type_names.h"

namespace tessen {

namespace {

const cv::Scalar kBackground(24, 24, 24);
const cv::Scalar kText(235, 235, 235);
const cv::Scalar kOutline(255, 255, 255);
constexpr int kTitleHeight = 40, kLegendHeight = 50;
// The colour scale spans at most this many powers of ten.
constexpr double kMaxDecades = 4.0;

DisplayPlacement Placement(int W, int H) {
  return PlaceDisplay(W, H, 0, kTitleHeight + kAxisMarginTop, kReportPictureWidth);
}

// sigma at display pixel (x, y), bilinear between the grid points.
double SigmaAt(const UncertaintyMap& map, double x, double y) {
  // Grid point i sits at display pixel i × step, so x / step is the grid coordinate. It is clamped
  // so that points beyond the last row or column take the edge values.
  const double gx = std::clamp(x / map.step, 0.0, map.columns - 1.0);
  const double gy = std::clamp(y / map.step, 0.0, map.rows - 1.0);
  // The cell's index stays at most columns - 2, so that i + 1 exists. For example, gx 9 on a
  // 10-column grid gives i = 8 and fx = 1, which is exactly the last column's value.
  const int i = std::max(0, std::min(int(gx), map.columns - 2)), j = std::max(0, std::min(int(gy), map.rows - 2));
  // With a single column or row, i1 or j1 equals i or j, and sigma is constant along that
  // direction.
  const int i1 = std::min(i + 1, map.columns - 1), j1 = std::min(j + 1, map.rows - 1);
  const double fx = gx - i, fy = gy - j;
  // sigma holds rows × columns values, row by row.
  const auto at = [&](int a, int b) { return double(map.sigma[size_t(b) * map.columns + a]); };
  return (1 - fy) * ((1 - fx) * at(i, j) + fx * at(i1, j)) + fy * ((1 - fx) * at(i, j1) + fx * at(i1, j1));
}

double LargestSigma(const UncertaintyMap& map) {
  double largest = 0.0;
  for (float s : map.sigma) largest = std::max(largest, double(s));
  return largest;
}

constexpr double kNoteScale = 0.42;
const char* const kScaleNote = "1 sigma, log scale";
const char* const kOutlineNote = "white line: dot-covered area";

// A note's rectangle when its baseline starts at `origin`.
cv::Rect NoteRect(const std::string& text, cv::Point origin) {
  int baseline = 0;
  const cv::Size size = PlotTextSize(text, kNoteScale, &baseline);
  // The rectangle spans from the text's top down to its descent below the baseline.
  return cv::Rect(origin.x, origin.y - size.height, size.width, size.height + baseline);
}

}  // namespace

UncertaintyLegendLayout LayOutUncertaintyLegend(const ColourScale& scale, int legendTop) {
  UncertaintyLegendLayout layout;
  layout.bar = cv::Rect(kAxisMarginLeft, legendTop, 480, 14);
  layout.legend = ColourLegendBounds(layout.bar, scale, "px", kReportPictureWidth);
  // Past the last label, which overhangs the bar's right end by half its width.
  const int notesX = layout.legend.br().x + 16;
  layout.scaleNote = NoteRect(kScaleNote, cv::Point(notesX, layout.bar.y + 12));
  layout.outlineNote = NoteRect(kOutlineNote, cv::Point(notesX, layout.bar.y + 32));
  // The not-measured note shares the first line, placed to the right of the scale note.
  layout.notMeasuredNote = NoteRect(kNotMeasuredNote, cv::Point(layout.scaleNote.br().x + 16, layout.bar.y + 12));
  return layout;
}

int UncertaintyPictureHeight(int displayWidth, int displayHeight) {
  const DisplayPlacement place = Placement(displayWidth, displayHeight);
  return kTitleHeight + kAxisMarginTop + AxesHeight(place) + kLegendHeight;
}

ColourScale ChooseUncertaintyScale(const UncertaintyMap& map) {
  // Uses the covered area's largest sigma when any grid point is covered, otherwise the largest
  // over the whole grid.
  const double largest = map.coveredPoints > 0 ? map.coveredMax : LargestSigma(map);
  const double anchor = map.coveredMedian > 0 ? map.coveredMedian : largest;
  ColourScale scale;
  scale.logarithmic = true;
  scale.colourMap = cv::COLORMAP_TURBO;
  scale.firstIndex = 30;  // the darkest end would vanish on the background
  // The low end is a tenth of the covered median (or of the largest sigma), rounded down by
  // NiceFloor. Without a positive anchor it is 0.001.
  scale.low = anchor > 0 ? NiceFloor(anchor / 10) : 0.001;
  // The top is the largest sigma rounded up, kept at least one decade above low. The next line
  // then caps it at kMaxDecades decades above low. For example, low 0.01 and largest 500 give a
  // high of 100.
  scale.high = std::max(largest > 0 ? NiceCeil(largest) : 1.0, 10 * scale.low);
  scale.high = std::min(scale.high, scale.low * std::pow(10.0, kMaxDecades));
  return scale;
}

cv::Mat DrawUncertaintyMap(const CalibrationReport& report, int channel) {
  const ChannelReport& c = report.channels[channel];
  const UncertaintyMap& map = c.uncertainty;
  const int W = std::max(1, report.displayWidth), H = std::max(1, report.displayHeight);
  const DisplayPlacement place = Placement(W, H);
  const cv::Rect area = place.Area();
  cv::Mat canvas(UncertaintyPictureHeight(W, H), kReportPictureWidth, CV_8UC3, kBackground);

  const ColourScale colours = ChooseUncertaintyScale(map);
  const bool drawable = map.computed && map.columns > 0 && map.rows > 0;
  if (drawable) {
    // The intersection keeps the view inside the canvas.
    cv::Mat plot = canvas(area & cv::Rect(0, 0, canvas.cols, canvas.rows));
    for (int py = 0; py < plot.rows; ++py) {
      cv::Vec3b* row = plot.ptr<cv::Vec3b>(py);
      for (int px = 0; px < plot.cols; ++px) {
        // Each picture pixel samples sigma at its centre, converted to display pixels by dividing
        // by the placement's scale.
        const cv::Scalar colour = colours.Colour(SigmaAt(map, (px + 0.5) / place.scale, (py + 0.5) / place.scale));
        row[px] = cv::Vec3b(uint8_t(colour[0]), uint8_t(colour[1]), uint8_t(colour[2]));
      }
    }
    const std::vector<cv::Point2f> hull = CoveredArea(c.used, H);
    MarkNotMeasured(plot, CoveredMask(hull, place.scale, plot.size()));
    if (!hull.empty()) {
      // The hull is rasterised at display resolution (H rows by W columns) with its points rounded
      // to whole pixels. DrawAreaOutline then outlines it at its place in the picture.
      cv::Mat mask = cv::Mat::zeros(H, W, CV_8U);
      std::vector<cv::Point> corners;
      for (const cv::Point2f& p : hull) corners.emplace_back(int(std::lround(p.x)), int(std::lround(p.y)));
      cv::fillConvexPoly(mask, corners, cv::Scalar(255));
      DrawAreaOutline(canvas, place, mask, kOutline, 2);
    }
  }
  DrawDisplayAxes(canvas, place, kText);

  // The legend starts 6 pixels below the axes.
  const int legendTop = kTitleHeight + kAxisMarginTop + AxesHeight(place) + 6;
  const UncertaintyLegendLayout legend = LayOutUncertaintyLegend(colours, legendTop);
  DrawColourLegend(canvas, legend.bar, colours, "px", kText);
  PutPlotText(canvas, kScaleNote, cv::Point(legend.scaleNote.x, legend.bar.y + 12), kNoteScale, kText);
  PutPlotText(canvas, kOutlineNote, cv::Point(legend.outlineNote.x, legend.bar.y + 32), kNoteScale, kText);
  PutPlotText(canvas, kNotMeasuredNote, cv::Point(legend.notMeasuredNote.x, legend.bar.y + 12), kNoteScale, kText);

  char title[256];
  // With the camera's part, the title gives the combined maximum split into its fit and camera
  // parts. Without it, the title gives the median and maximum. A map that cannot be drawn gets a
  // title saying there is none.
  if (drawable && map.cameraIncluded) {
    std::snprintf(title, sizeof(title),
                  "%s eye, %s channel, %s: 1 sigma in the covered area max %.3g px (fit %.3g, camera %.3g); not "
                  "measured outside",
                  report.eye.c_str(), kChannelNames[channel], DistortionTypeName(c.model), map.coveredMax,
                  map.fitCoveredMax, map.cameraCoveredMax);
  } else if (drawable) {
    std::snprintf(title, sizeof(title),
                  "%s eye, %s channel, %s: 1 sigma in the covered area median %.3g, max %.3g px; not measured outside",
                  report.eye.c_str(), kChannelNames[channel], DistortionTypeName(c.model), map.coveredMedian,
                  map.coveredMax);
  } else {
    std::snprintf(title, sizeof(title), "%s eye, %s channel: no projection uncertainty", report.eye.c_str(),
                  kChannelNames[channel]);
  }
  int baseline = 0;
  const int font = cv::FONT_HERSHEY_SIMPLEX;
  // Sized like the residual titles: 96 % of the width at most, but capped at 0.55.
  const double textScale = std::min(0.55, 0.96 * canvas.cols / cv::getTextSize(title, font, 1.0, 1, &baseline).width);
  const cv::Size size = cv::getTextSize(title, font, textScale, 1, &baseline);
  PutPlotText(canvas, title, cv::Point((canvas.cols - size.width) / 2, (kTitleHeight + size.height) / 2), textScale,
              kText);
  return canvas;
}

}  // namespace tessen
