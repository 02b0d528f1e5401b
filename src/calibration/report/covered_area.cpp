/*
 * Builds the convex hull of a channel's used dots in rows-downward display pixels, tests points
 * against that hull, rasterises it into a mask, and fades and hatches plot pixels outside such a
 * mask. MeasureCoverage uses these on the green channel. It rasterises the hull and a lens disc
 * about the green centre onto one reduced raster, and takes the display and lens shares from pixel
 * counts. It also reads the unseen edge bands off the hull's bounding box, and UnmeasuredRegions
 * turns those bands, or the lens share, into a sentence.
 */
#include "calibration/report/covered_area.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "base/text_format.h"
#include "distortion/display_frame.h"
#include "distortion/radial_profile_check.h"

namespace tessen {

namespace {

constexpr int kShift = 4;  // sub-pixel bits of the hull's corners when filled

// The coverage is counted on a raster of at most this many pixels along the display's longer
// side: a thousandth of the display is finer than any share the verdict tells apart.
constexpr int kCoverageRaster = 1024;

}  // namespace

const char* const kNotMeasuredNote = "hatched: not measured";

std::vector<cv::Point2f> CoveredArea(const std::vector<ReportedDot>& used, int displayHeight) {
  std::vector<cv::Point2f> points, hull;
  if (used.size() < 3) return hull;
  for (const ReportedDot& dot : used) {
    // Dot y runs upward, so it is flipped into rows downward: with H = 1080, a dot at y = 100
    // lands at row 980.
    points.emplace_back(static_cast<float>(dot.x), static_cast<float>(displayHeight - dot.y));
  }
  cv::convexHull(points, hull);
  return hull;
}

bool InsideCoveredArea(const std::vector<cv::Point2f>& hull, double x, double y) {
  if (hull.size() < 3) return false;
  // With measureDist false the test returns +1, 0 or -1, so >= 0 counts points on the edge as
  // inside.
  return cv::pointPolygonTest(hull, cv::Point2f(static_cast<float>(x), static_cast<float>(y)), false) >= 0;
}

cv::Mat CoveredMask(const std::vector<cv::Point2f>& hull, double scale, cv::Size size) {
  cv::Mat mask = cv::Mat::zeros(size, CV_8U);
  if (hull.size() < 3) return mask;
  std::vector<cv::Point> corners;
  for (const cv::Point2f& p : hull) {
    // Corners go to fixed point with kShift fraction bits: at scale 0.5, x = 100 gives 800, which
    // fillConvexPoly reads back as 50.
    const double x = p.x * scale * (1 << kShift), y = p.y * scale * (1 << kShift);
    // A hull far off the picture cannot be filled in fixed point; it covers nothing drawn then.
    if (!(std::fabs(x) < 1e9 && std::fabs(y) < 1e9)) return mask;
    corners.emplace_back(int(std::lround(x)), int(std::lround(y)));
  }
  cv::fillConvexPoly(mask, corners, cv::Scalar(255), cv::LINE_8, kShift);
  return mask;
}

void MarkNotMeasured(cv::Mat& plot, const cv::Mat& measured) {
  CV_Assert(plot.type() == CV_8UC3 && measured.type() == CV_8U && plot.size() == measured.size());
  constexpr int kHatchPeriod = 10;
  for (int y = 0; y < plot.rows; ++y) {
    cv::Vec3b* row = plot.ptr<cv::Vec3b>(y);
    const uint8_t* inside = measured.ptr<uint8_t>(y);
    for (int x = 0; x < plot.cols; ++x) {
      if (inside[x]) continue;
      // Every tenth anti-diagonal, where x + y is a multiple of 10, becomes a solid grey hatch
      // line.
      if ((x + y) % kHatchPeriod == 0) {
        row[x] = cv::Vec3b(110, 110, 110);
      } else {
        // The other unmeasured pixels keep a quarter of their colour and take three quarters of
        // grey 60: a sample of 255 becomes 435 / 4 = 108.
        for (int k = 0; k < 3; ++k) row[x][k] = uint8_t((row[x][k] + 3 * 60) / 4);
      }
    }
  }
}

MeasuredCoverage MeasureCoverage(const CalibrationReport& report) {
  MeasuredCoverage coverage;
  const int W = report.displayWidth, H = report.displayHeight;
  const ChannelReport& green = report.channels[kGreenChannel];
  // Without a green fit the hull is empty, and so is a fit of fewer than three dots; either way
  // the early return leaves computed false.
  const std::vector<cv::Point2f> hull = green.fitted ? CoveredArea(green.used, H) : std::vector<cv::Point2f>();
  if (W <= 0 || H <= 0 || hull.empty()) return coverage;
  coverage.computed = true;

  // The lens's area about the green distortion centre, in the display frame.
  const DisplayFrame frame{W, H};
  DistortionModel lens;
  frame.ToNormalized(green.centreX, green.centreY, lens.center_x, lens.center_y);
  const ShownRadius shown = ShownDisplayRadius(lens, W, H, report.lensR2Cutoff);
  // A radius out to the corner takes in the whole display.
  coverage.lensArea = shown.what == "the display's corner" ? "the whole display" : shown.what;
  coverage.lensCentreX = green.centreX;
  coverage.lensCentreY = green.centreY;
  // A non-finite radius gives 0, so the lens mask stays empty and lensShare ends up 0.
  coverage.lensRadius = std::isfinite(shown.radius) ? frame.ToPixelLength(shown.radius) : 0.0;

  // The longer side is cut to kCoverageRaster pixels and smaller displays are not enlarged: 2160 x
  // 2400 gives a scale of 0.4267 and a raster of 922 x 1024.
  const double scale = std::min(1.0, double(kCoverageRaster) / std::max(W, H));
  const cv::Size raster(std::max(1, int(std::lround(W * scale))), std::max(1, int(std::lround(H * scale))));
  const cv::Mat measured = CoveredMask(hull, scale, raster);
  cv::Mat lensMask = cv::Mat::zeros(raster, CV_8U);
  const double r = coverage.lensRadius * scale, cx = green.centreX * scale, cy = green.centreY * scale;
  for (int y = 0; y < raster.height; ++y) {
    uint8_t* row = lensMask.ptr<uint8_t>(y);
    // Each raster pixel is tested at its centre, x + 0.5 and y + 0.5, against the scaled lens
    // circle.
    for (int x = 0; x < raster.width; ++x) row[x] = std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r ? 255 : 0;
  }
  const double all = double(raster.area());
  coverage.displayShare = cv::countNonZero(measured) / all;
  const int lensPixels = cv::countNonZero(lensMask);
  cv::Mat both;
  cv::bitwise_and(measured, lensMask, both);
  // A lens area that misses the display (a centre far off it) leaves nothing to measure.
  coverage.lensShare = lensPixels > 0 ? double(cv::countNonZero(both)) / lensPixels : 0.0;

  // The hull cannot be empty here because of the early return above, so hull[0] seeds the bounding
  // box.
  float top = hull[0].y, bottom = hull[0].y, left = hull[0].x, right = hull[0].x;
  for (const cv::Point2f& p : hull) {
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
    left = std::min(left, p.x);
    right = std::max(right, p.x);
  }
  // Since rows run downward, the smallest hull y is the band below the top edge; clamping keeps
  // dots outside the display from giving shares below 0 or above 1.
  coverage.unseenTop = std::clamp(top / double(H), 0.0, 1.0);
  coverage.unseenBottom = std::clamp((H - bottom) / double(H), 0.0, 1.0);
  coverage.unseenLeft = std::clamp(left / double(W), 0.0, 1.0);
  coverage.unseenRight = std::clamp((W - right) / double(W), 0.0, 1.0);
  return coverage;
}

std::string UnmeasuredRegions(const MeasuredCoverage& coverage) {
  const std::pair<const char*, double> bands[] = {{"top", coverage.unseenTop},
                                                  {"bottom", coverage.unseenBottom},
                                                  {"left", coverage.unseenLeft},
                                                  {"right", coverage.unseenRight}};
  std::vector<std::string> named;
  for (const auto& [side, share] : bands) {
    // A band reaching kNamedUnseenBand is named with its whole-percent share, e.g. 0.31 gives "top
    // 31 %".
    if (share >= kNamedUnseenBand) named.push_back(FormatText("%s %.0f %%", side, 100.0 * share));
  }
  if (named.empty()) {
    return FormatText("%.0f %% of the area the lens shows, out beyond the dots, was never seen",
                      100.0 * (1.0 - coverage.lensShare));
  }
  std::string list = "the " + named[0];
  // The last item is joined with "and" and earlier ones with commas: "the top 5 %, left 3 % and
  // right 4 %".
  for (size_t i = 1; i < named.size(); ++i) list += (i + 1 == named.size() ? " and " : ", ") + named[i];
  return list + " of the display were never seen";
}

}  // namespace tessen
