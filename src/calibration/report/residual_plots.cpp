/*
 * Draws the report's residual pictures. For one channel it draws the display with each used dot's
 * residual as a magnified arrow coloured by its length. For the eye it draws a histogram of
 * residual lengths per channel on a shared axis. Both read only the CalibrationReport record and
 * recompute their figures with SummariseResiduals. ResidualPlacement fixes where the display sits
 * under the title band, and the picture height, the arrow magnification and the drawing all derive
 * from it so they agree. The arrow colours and the magnification are both tied to the used dots'
 * 95th percentile.
 */
#include "calibration/report/residual_plots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <opencv2/imgproc.hpp>

#include "calibration/report/covered_area.h"
#include "distortion/display_frame.h"
#include "distortion/distortion_type_names.h"

namespace tessen {

namespace {

const cv::Scalar kBackground(24, 24, 24);
const cv::Scalar kDisplayArea(44, 44, 44);
const cv::Scalar kText(235, 235, 235);
// Grey dots, so that the lightest colour of the picture is that of the longest arrows.
const cv::Scalar kDotColour(150, 150, 150);
const cv::Scalar kOutlierColour(255, 0, 255);  // magenta: no colour of the scale
const cv::Scalar kLimitColour(170, 170, 170);
const cv::Scalar kChannelColours[kChannelCount] = {cv::Scalar(70, 70, 235), cv::Scalar(70, 200, 70),
                                                   cv::Scalar(235, 130, 60)};
constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
// Sub-pixel drawing: coordinates carry this many fractional bits.
constexpr int kShift = 4;
// kOne is 16, so 10.5 picture pixels become 168 in Fixed, and a drawing call given kShift reads
// that back as 10.5.
constexpr double kOne = 1 << kShift;
// The 95th-percentile arrow is drawn about this long, in picture pixels.
constexpr double kTypicalArrow = 20.0;

// Only for drawing calls passed kShift as their shift argument; calls without it take plain
// rounded integer points instead.
cv::Point Fixed(double x, double y) { return cv::Point(int(std::lround(x * kOne)), int(std::lround(y * kOne))); }

void PutText(cv::Mat& canvas, const std::string& text, cv::Point origin, double scale,
             const cv::Scalar& colour = kText) {
  cv::putText(canvas, text, origin, kFont, scale, colour, 1, cv::LINE_AA);
}

// Text in a band of the given width, as large as `scale` allows and small enough to fit.
void PutTitle(cv::Mat& canvas, const std::string& text, int bandHeight) {
  int baseline = 0;
  const cv::Size unit = cv::getTextSize(text, kFont, 1.0, 1, &baseline);
  // Measures the text at scale 1, then scales it to 96 % of the canvas width, capped at 0.6. For
  // example, text 1600 wide at scale 1 on the 960 canvas gets 0.96 × 960 / 1600 ≈ 0.576.
  const double scale = std::min(0.6, 0.96 * canvas.cols / unit.width);
  const cv::Size size = cv::getTextSize(text, kFont, scale, 1, &baseline);
  // Centred horizontally. The baseline at (band + text height) / 2 centres the text's height
  // within the band.
  PutText(canvas, text, cv::Point((canvas.cols - size.width) / 2, (bandHeight + size.height) / 2), scale);
}

std::string Format(const char* format, double value) {
  char text[64];
  // snprintf cuts the result to 63 characters.
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

void DrawOutlierMark(cv::Mat& canvas, cv::Point at, int size) {
  cv::drawMarker(canvas, at, kOutlierColour, cv::MARKER_TILTED_CROSS, size, 2, cv::LINE_AA);
}

// Colour bar, magnification and the marks' key under the display area.
void DrawResidualLegend(cv::Mat& canvas, int top, const ColourScale& arrows, double magnification) {
  // Fixed picture positions. The key at x 500 and the limit marks at x 720 rely on the 960-pixel
  // picture width.
  const int barX = 16, barY = top + 12, barW = 240, barH = 14;
  const double small = 0.42;
  DrawColourLegend(canvas, cv::Rect(barX, barY, barW, barH), arrows, "", kText);
  PutText(canvas, "|A - B| px (longer: top colour)", cv::Point(barX + barW + 10, barY + barH - 2), small);
  PutText(canvas, kNotMeasuredNote, cv::Point(barX + barW + 24, barY + 35), small);  // past the last label

  const int keyX = 500;
  PutText(canvas, "arrows: residual A - B x " + Format("%g", magnification), cv::Point(keyX, barY + 10), small);
  DrawOutlierMark(canvas, cv::Point(keyX + 6, barY + 30), 10);
  PutText(canvas, "rejected outlier", cv::Point(keyX + 18, barY + 35), small);

  const int limitX = 720;
  cv::circle(canvas, cv::Point(limitX + 8, barY + 8), 8, kLimitColour, 1, cv::LINE_AA);
  PutText(canvas, "fit's R2 limit", cv::Point(limitX + 24, barY + 13), small);
  cv::drawMarker(canvas, cv::Point(limitX + 8, barY + 32), kLimitColour, cv::MARKER_CROSS, 10, 1);
  PutText(canvas, "distortion centre", cv::Point(limitX + 24, barY + 37), small);
}

}  // namespace

DisplayPlacement ResidualPlacement(int displayWidth, int displayHeight) {
  return PlaceDisplay(displayWidth, displayHeight, 0, kResidualTitleHeight, kReportPictureWidth);
}

int ResidualPictureHeight(int displayWidth, int displayHeight) {
  return kResidualTitleHeight + AxesHeight(ResidualPlacement(displayWidth, displayHeight)) + kResidualLegendHeight;
}

double ArrowMagnification(const ChannelReport& channel, int displayWidth) {
  const double p95 = SummariseResiduals(channel.used).p95;
  // The negated comparison also sends a NaN p95 to 1. No used dots gives a p95 of 0, and so a
  // magnification of 1.
  if (!(p95 > 0.0) || displayWidth <= 0) return 1.0;
  const double scale = ResidualPlacement(displayWidth, 1).scale;
  // A residual of p95 display pixels is p95 × scale picture pixels long, and the factor brings
  // that to about 20. For example, p95 0.4 px at scale 0.5 gives 20 / 0.2 = 100 before NiceFloor
  // rounds it down.
  return NiceFloor(kTypicalArrow / (p95 * scale));
}

ColourScale ResidualArrowScale(const ChannelReport& channel) {
  const ResidualStats stats = SummariseResiduals(channel.used);
  ColourScale scale;
  // The rounded-up p95 tops the scale, so roughly the longest 5 % of arrows share the top colour.
  // With no positive p95 the top is 1 px.
  scale.high = stats.p95 > 0.0 ? NiceCeil(stats.p95) : 1.0;
  // Inferno's lightness rises from end to end; its darkest part is left out, where short arrows
  // would vanish on the display area.
  scale.colourMap = cv::COLORMAP_INFERNO;
  scale.firstIndex = 100;
  return scale;
}

cv::Scalar ResidualDisplayAreaColour() { return kDisplayArea; }

cv::Mat DrawChannelResiduals(const CalibrationReport& report, int channel) {
  const ChannelReport& c = report.channels[channel];
  // A display size of zero or less is raised to 1, so the placement and picture height are built
  // from a positive size.
  const int W = std::max(1, report.displayWidth), H = std::max(1, report.displayHeight);
  const DisplayPlacement placement = ResidualPlacement(W, H);
  const double scale = placement.scale;
  cv::Mat canvas(ResidualPictureHeight(W, H), kReportPictureWidth, CV_8UC3, kBackground);
  // Drawing into the display area's own view keeps the limit circle and the arrows in it.
  const cv::Rect area = placement.Area();
  cv::Mat plot = canvas(area);
  plot.setTo(kDisplayArea);
  // Beyond the dots the model is extrapolated: no residual there says how well it fits.
  MarkNotMeasured(plot, CoveredMask(CoveredArea(c.used, H), placement.scale, plot.size()));
  DrawDisplayAxes(canvas, placement, kText);

  const ResidualStats stats = SummariseResiduals(c.used);
  const ColourScale arrows = ResidualArrowScale(c);
  const double magnification = ArrowMagnification(c, W);
  // A dot of the pattern (y up) at its place in the picture (rows down).
  const auto place = [&](const ReportedDot& dot) { return cv::Point2d(dot.x * scale, (H - dot.y) * scale); };

  // The distortion centre is already y down, so unlike the dots it is only scaled, not flipped.
  const cv::Point2d centre(c.centreX * scale, c.centreY * scale);
  // The square root of maxR2 is a radius in the DisplayFrame's units. ToPixelLength turns it into
  // display pixels, and scale turns that into picture pixels. A negative maxR2 is taken as 0.
  const double limitRadius = DisplayFrame{W, H}.ToPixelLength(std::sqrt(std::max(0.0, c.maxR2))) * scale;
  cv::circle(plot, Fixed(centre.x, centre.y), int(std::lround(limitRadius * kOne)), kLimitColour, 1, cv::LINE_AA,
             kShift);
  // The centre cross is drawn at a rounded integer point, not sub-pixel.
  cv::drawMarker(plot, cv::Point(int(std::lround(centre.x)), int(std::lround(centre.y))), kLimitColour,
                 cv::MARKER_CROSS, 14, 1);

  // Small residuals first, so that the large ones stay visible on top.
  std::vector<const ReportedDot*> order;
  for (const ReportedDot& dot : c.used) order.push_back(&dot);
  // The sort orders pointers into c.used, so no dot is copied. The pointers stay valid because
  // c.used is not changed while they are used.
  std::sort(order.begin(), order.end(), [](const ReportedDot* a, const ReportedDot* b) { return a->Length() < b->Length(); });
  for (const ReportedDot* dot : order) {
    const cv::Point2d from = place(*dot);
    // rx and ry are y down like the picture rows, so the residual is added without the flip used
    // for the dot's position. magnification × scale turns display pixels into magnified picture
    // pixels.
    const cv::Point2d to = from + cv::Point2d(dot->rx, dot->ry) * (magnification * scale);
    // The colour comes from the unmagnified residual length. The tip length of 0.25 is a fraction
    // of the drawn arrow's length.
    cv::arrowedLine(plot, Fixed(from.x, from.y), Fixed(to.x, to.y), arrows.Colour(dot->Length()), 1, cv::LINE_8,
                    kShift, 0.25);
    // Each dot is drawn after its own arrow, so it covers the arrow's tail.
    cv::circle(plot, Fixed(from.x, from.y), int(1.2 * kOne), kDotColour, cv::FILLED, cv::LINE_8, kShift);
  }
  // Outliers have no arrow. They are drawn last, so they sit above every arrow.
  for (const ReportedDot& dot : c.outliers) {
    const cv::Point2d at = place(dot);
    DrawOutlierMark(plot, cv::Point(int(std::lround(at.x)), int(std::lround(at.y))), 12);
  }

  char title[256];
  // Shows stats.count used dots out of dotsDecoded correspondences, then the outlier count.
  // snprintf cuts the line at 255 characters.
  std::snprintf(title, sizeof(title), "%s eye, %s channel, %s:  RMS %.3g px  max %.3g px  (%d of %d dots, %d outliers)",
                report.eye.c_str(), kChannelNames[channel], DistortionTypeName(c.model), stats.rms, stats.max,
                stats.count, c.dotsDecoded, int(c.outliers.size()));
  PutTitle(canvas, title, kResidualTitleHeight);
  // The legend band starts right below the axes' height.
  DrawResidualLegend(canvas, kResidualTitleHeight + AxesHeight(placement), arrows, magnification);
  return canvas;
}

cv::Mat DrawResidualHistogram(const CalibrationReport& report) {
  constexpr int kTitle = 40, kAxis = 56, kLeft = 64, kRight = 24, kBins = 40;
  constexpr int kPanelGap = 12;
  cv::Mat canvas(kHistogramHeight, kReportPictureWidth, CV_8UC3, kBackground);
  // Each panel gets an equal share of the height between the title and the axis band. With 640,
  // 40, 56 and three channels that is 181 pixels.
  const int panelH = (kHistogramHeight - kTitle - kAxis) / kChannelCount;
  const int plotW = kReportPictureWidth - kLeft - kRight;

  double largest = 0.0;
  for (const ChannelReport& c : report.channels) {
    // Only fitted channels set the common axis, so an unfitted channel's dots never stretch it.
    if (c.fitted) largest = std::max(largest, SummariseResiduals(c.used).max);
  }
  // A common scale, so that the channels can be compared bar for bar.
  const double xMax = largest > 0.0 ? NiceCeil(largest) : 1.0;

  for (int channel = 0; channel < kChannelCount; ++channel) {
    const ChannelReport& c = report.channels[channel];
    const int y0 = kTitle + channel * panelH, plotTop = y0 + 20, plotBottom = y0 + panelH - kPanelGap;
    cv::rectangle(canvas, cv::Rect(kLeft, plotTop, plotW, plotBottom - plotTop), kDisplayArea, cv::FILLED);
    if (!c.fitted) {
      PutText(canvas, std::string(kChannelNames[channel]) + ": not fitted", cv::Point(kLeft, y0 + 14), 0.45);
      continue;
    }
    int counts[kBins] = {};
    // The bin is the length's fraction of xMax times 40, and lengths at or beyond xMax fall into
    // the last bin. For example, xMax 2 and length 0.5 give bin 10.
    for (const ReportedDot& dot : c.used) counts[std::min(kBins - 1, int(dot.Length() / xMax * kBins))]++;
    // This is at least 1, so the height division below never divides by zero. The tallest bar
    // fills the panel's plot height.
    const int most = std::max(1, *std::max_element(counts, counts + kBins));
    const double barW = double(plotW) / kBins;
    for (int b = 0; b < kBins; ++b) {
      if (!counts[b]) continue;
      const int h = int(std::lround(double(counts[b]) / most * (plotBottom - plotTop)));
      // Each bar is inset 1 pixel on each side so that neighbouring bars stay apart.
      cv::rectangle(canvas, cv::Point(kLeft + int(b * barW) + 1, plotBottom - h),
                    cv::Point(kLeft + int((b + 1) * barW) - 1, plotBottom - 1), kChannelColours[channel], cv::FILLED);
    }
    const ResidualStats stats = SummariseResiduals(c.used);
    // The RMS line uses the same xMax scale as the bars.
    const int rmsX = kLeft + int(std::lround(stats.rms / xMax * plotW));
    cv::line(canvas, cv::Point(rmsX, plotTop), cv::Point(rmsX, plotBottom - 1), kText, 1);
    PutText(canvas, "RMS", cv::Point(rmsX + 4, plotTop + 14), 0.4);
    char label[192];
    std::snprintf(label, sizeof(label), "%s  %s:  RMS %.3g  median %.3g  p95 %.3g  max %.3g px  (%d dots)",
                  kChannelNames[channel], DistortionTypeName(c.model), stats.rms, stats.median, stats.p95, stats.max,
                  stats.count);
    PutText(canvas, label, cv::Point(kLeft, y0 + 14), 0.45);
    // The count axis is labelled only at its ends: the tallest bar's count and 0.
    PutText(canvas, std::to_string(most), cv::Point(8, plotTop + 12), 0.4);
    PutText(canvas, "0", cv::Point(8, plotBottom - 2), 0.4);
  }

  const int axisY = kHistogramHeight - kAxis;
  // Five ticks mark 0, ¼, ½, ¾ and all of xMax, just below the last panel.
  for (int k = 0; k <= 4; ++k) {
    const int x = kLeft + plotW * k / 4;
    cv::line(canvas, cv::Point(x, axisY - kPanelGap), cv::Point(x, axisY - kPanelGap + 6), kText, 1);
    const std::string label = Format("%g", xMax * k / 4);
    int baseline = 0;
    const int width = cv::getTextSize(label, kFont, 0.42, 1, &baseline).width;
    // Each label is centred on its tick, except that the last one is pushed left to end 4 pixels
    // inside the picture.
    PutText(canvas, label, cv::Point(std::min(x - width / 2, kReportPictureWidth - width - 4), axisY + 14), 0.42);
  }
  PutText(canvas, "residual length |A - B|, display pixels (counts per bar, tallest bar labelled)",
          cv::Point(kLeft, axisY + 40), 0.45);
  PutTitle(canvas, report.eye + " eye: residuals of the final fit of each channel", kTitle);
  return canvas;
}

}  // namespace tessen
