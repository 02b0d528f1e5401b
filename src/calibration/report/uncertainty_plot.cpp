#include "calibration/report/uncertainty_plot.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "calibration/report/covered_area.h"
#include "calibration/report/residual_plots.h"
#include "distortion/distortion_type_names.h"

namespace tessen {

namespace {

const cv::Scalar kBackground(24, 24, 24);
const cv::Scalar kText(235, 235, 235);
const cv::Scalar kOutline(255, 255, 255);
constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr int kTitleHeight = 40, kLeftMargin = 64, kRightMargin = 24, kAxisHeight = 44, kLegendHeight = 60;
constexpr double kMaxDecades = 4.0;

double NiceFloor(double v) {
  const double decade = std::pow(10.0, std::floor(std::log10(v)));
  for (double step : {5.0, 2.0, 1.0}) {
    if (step * decade <= v * (1 + 1e-12)) return step * decade;
  }
  return decade;
}
double NiceCeil(double v) {
  const double decade = std::pow(10.0, std::floor(std::log10(v)));
  for (double step : {1.0, 2.0, 5.0, 10.0}) {
    if (step * decade >= v * (1 - 1e-12)) return step * decade;
  }
  return 10.0 * decade;
}

// A tick spacing of 1, 2 or 5 times a power of ten giving about `count` intervals over `range`.
double TickStep(double range, int count) { return NiceCeil(range / count); }

std::string Label(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
}

void PutText(cv::Mat& canvas, const std::string& text, cv::Point origin, double scale) {
  cv::putText(canvas, text, origin, kFont, scale, kText, 1, cv::LINE_AA);
}

int TextWidth(const std::string& text, double scale) {
  int baseline = 0;
  return cv::getTextSize(text, kFont, scale, 1, &baseline).width;
}

// The colour map without its darkest end, which would vanish on the background.
cv::Vec3b ScaleColour(double sigma, const UncertaintyScale& scale) {
  static const cv::Mat lut = [] {
    cv::Mat ramp(1, 256, CV_8U), colours;
    for (int i = 0; i < 256; ++i) ramp.at<uint8_t>(i) = uint8_t(i);
    cv::applyColorMap(ramp, colours, cv::COLORMAP_TURBO);
    return colours;
  }();
  const double t = sigma > 0 ? (std::log10(sigma) - std::log10(scale.low)) / std::log10(scale.high / scale.low) : 0;
  return lut.at<cv::Vec3b>(0, 30 + int(std::lround(std::clamp(t, 0.0, 1.0) * 225.0)));
}

// sigma at display pixel (x, y), bilinear between the grid points.
double SigmaAt(const UncertaintyMap& map, double x, double y) {
  const double gx = std::clamp(x / map.step, 0.0, map.columns - 1.0), gy = std::clamp(y / map.step, 0.0, map.rows - 1.0);
  const int i = std::min(int(gx), map.columns - 2 < 0 ? 0 : map.columns - 2);
  const int j = std::min(int(gy), map.rows - 2 < 0 ? 0 : map.rows - 2);
  const int i1 = std::min(i + 1, map.columns - 1), j1 = std::min(j + 1, map.rows - 1);
  const double fx = gx - i, fy = gy - j;
  const auto at = [&](int a, int b) { return double(map.sigma[size_t(b) * map.columns + a]); };
  return (1 - fy) * ((1 - fx) * at(i, j) + fx * at(i1, j)) + fy * ((1 - fx) * at(i, j1) + fx * at(i1, j1));
}

// Ticks and labels of display pixels along the left and bottom edges of the display area.
void DrawAxes(cv::Mat& canvas, const cv::Rect& area, int W, int H) {
  const double scale = double(area.width) / W;
  cv::rectangle(canvas, area, kText, 1);
  const double xStep = TickStep(W, 8), yStep = TickStep(H, 6);
  for (double x = 0; x <= W; x += xStep) {
    const int px = area.x + int(std::lround(x * scale));
    const int bottom = area.y + area.height;
    cv::line(canvas, cv::Point(px, bottom), cv::Point(px, bottom + 5), kText, 1);
    const std::string label = Label(x);
    PutText(canvas, label, cv::Point(px - TextWidth(label, 0.4) / 2, bottom + 18), 0.4);
  }
  for (double y = 0; y <= H; y += yStep) {
    const int py = area.y + int(std::lround(y * scale));
    cv::line(canvas, cv::Point(area.x - 5, py), cv::Point(area.x, py), kText, 1);
    const std::string label = Label(y);
    PutText(canvas, label, cv::Point(area.x - 8 - TextWidth(label, 0.4), py + 5), 0.4);
  }
  PutText(canvas, "display x, pixels (y: rows down from the top)",
          cv::Point(area.x, area.y + area.height + 38), 0.42);
}

void DrawLegend(cv::Mat& canvas, int top, const UncertaintyScale& scale) {
  const int barX = kLeftMargin, barY = top + 10, barW = 480, barH = 14;
  const double decades = std::log10(scale.high / scale.low);
  for (int i = 0; i < barW; ++i) {
    const double sigma = scale.low * std::pow(10.0, decades * i / (barW - 1));
    const cv::Vec3b c = ScaleColour(sigma, scale);
    cv::line(canvas, cv::Point(barX + i, barY), cv::Point(barX + i, barY + barH - 1), cv::Scalar(c[0], c[1], c[2]));
  }
  // Labels at the ends and at the 1-2-5 values between them, as many as fit.
  std::vector<double> marks = {scale.low};
  for (double decade = std::pow(10.0, std::floor(std::log10(scale.low))); decade <= scale.high; decade *= 10) {
    for (double step : {1.0, 2.0, 5.0}) {
      const double v = step * decade;
      if (v > scale.low * (1 + 1e-9) && v < scale.high * (1 - 1e-9) && (decades <= 2 || step == 1.0)) {
        marks.push_back(v);
      }
    }
  }
  marks.push_back(scale.high);
  // The ends first, so that a crowded middle label gives way to them.
  std::sort(marks.begin() + 1, marks.end() - 1);
  std::rotate(marks.begin() + 1, marks.end() - 1, marks.end());
  std::vector<std::pair<int, int>> taken;  // label spans already drawn
  for (double v : marks) {
    const int x = barX + int(std::lround((barW - 1) * std::log10(v / scale.low) / decades));
    cv::line(canvas, cv::Point(x, barY + barH), cv::Point(x, barY + barH + 4), kText, 1);
    std::string label = Label(v);
    if (v == scale.low) label = "<= " + label;
    if (v == scale.high) label = ">= " + label;
    const int width = TextWidth(label, 0.4);
    const int left = std::min(std::max(barX, x - width / 2), barX + barW - width);
    bool overlaps = false;
    for (const auto& [from, to] : taken) overlaps |= left < to + 6 && left + width + 6 > from;
    if (overlaps) continue;
    PutText(canvas, label, cv::Point(left, barY + barH + 18), 0.4);
    taken.emplace_back(left, left + width);
  }
  PutText(canvas, "1 sigma, display px (log scale)", cv::Point(barX + barW + 16, barY + barH - 2), 0.42);
  cv::line(canvas, cv::Point(barX + barW + 16, barY + barH + 14), cv::Point(barX + barW + 40, barY + barH + 14),
           kOutline, 1, cv::LINE_AA);
  PutText(canvas, "dot-covered area", cv::Point(barX + barW + 46, barY + barH + 18), 0.42);
}

}  // namespace

int UncertaintyPictureHeight(int displayWidth, int displayHeight) {
  const int plotW = kReportPictureWidth - kLeftMargin - kRightMargin;
  const int plotH = std::max(1, int(std::lround(displayHeight * double(plotW) / std::max(1, displayWidth))));
  return kTitleHeight + plotH + kAxisHeight + kLegendHeight;
}

UncertaintyScale ChooseUncertaintyScale(const UncertaintyMap& map) {
  double largest = 0.0;
  for (float s : map.sigma) largest = std::max(largest, double(s));
  const double anchor = map.coveredMedian > 0 ? map.coveredMedian : largest;
  UncertaintyScale scale;
  scale.low = anchor > 0 ? NiceFloor(anchor / 10) : 0.001;
  scale.high = std::max(largest > 0 ? NiceCeil(largest) : 1.0, 10 * scale.low);
  scale.high = std::min(scale.high, scale.low * std::pow(10.0, kMaxDecades));
  return scale;
}

cv::Mat DrawUncertaintyMap(const CalibrationReport& report, int channel) {
  const ChannelReport& c = report.channels[channel];
  const UncertaintyMap& map = c.uncertainty;
  const int W = std::max(1, report.displayWidth), H = std::max(1, report.displayHeight);
  const int plotW = kReportPictureWidth - kLeftMargin - kRightMargin;
  const double scale = double(plotW) / W;
  const int plotH = UncertaintyPictureHeight(W, H) - kTitleHeight - kAxisHeight - kLegendHeight;
  cv::Mat canvas(UncertaintyPictureHeight(W, H), kReportPictureWidth, CV_8UC3, kBackground);
  const cv::Rect area(kLeftMargin, kTitleHeight, plotW, plotH);

  const UncertaintyScale colourScale = ChooseUncertaintyScale(map);
  const bool drawable = map.computed && map.columns > 0 && map.rows > 0;
  if (drawable) {
    cv::Mat plot = canvas(area);
    for (int py = 0; py < plotH; ++py) {
      cv::Vec3b* row = plot.ptr<cv::Vec3b>(py);
      for (int px = 0; px < plotW; ++px) row[px] = ScaleColour(SigmaAt(map, (px + 0.5) / scale, (py + 0.5) / scale), colourScale);
    }
    const std::vector<cv::Point2f> hull = CoveredArea(c.used, H);
    if (!hull.empty()) {
      std::vector<cv::Point> outline;
      for (const cv::Point2f& p : hull) {
        outline.emplace_back(area.x + int(std::lround(p.x * scale)), area.y + int(std::lround(p.y * scale)));
      }
      cv::polylines(canvas, outline, true, kOutline, 2, cv::LINE_AA);
    }
  }
  DrawAxes(canvas, area, W, H);
  DrawLegend(canvas, kTitleHeight + plotH + kAxisHeight, colourScale);

  char title[256];
  if (drawable) {
    double largest = 0.0;
    for (float s : map.sigma) largest = std::max(largest, double(s));
    std::snprintf(title, sizeof(title),
                  "%s eye, %s channel, %s: 1 sigma in the covered area median %.3g, max %.3g px; display max %.3g px",
                  report.eye.c_str(), kChannelNames[channel], DistortionTypeName(c.model), map.coveredMedian,
                  map.coveredMax, largest);
  } else {
    std::snprintf(title, sizeof(title), "%s eye, %s channel: no projection uncertainty", report.eye.c_str(),
                  kChannelNames[channel]);
  }
  int baseline = 0;
  const double textScale = std::min(0.55, 0.96 * canvas.cols / cv::getTextSize(title, kFont, 1.0, 1, &baseline).width);
  const cv::Size size = cv::getTextSize(title, kFont, textScale, 1, &baseline);
  PutText(canvas, title, cv::Point((canvas.cols - size.width) / 2, (kTitleHeight + size.height) / 2), textScale);
  return canvas;
}

}  // namespace tessen
