#include "calibration/solve/fit_plausibility.h"

#include <algorithm>
#include <cmath>

#include "base/angle_axis.h"
#include "base/text_format.h"
#include "calibration/report/report_record.h"
#include "calibration/solve/channel_residual.h"
#include "distortion/radial_profile_check.h"
#include "hmd/eye_calibration.h"

namespace tessen {

namespace {

// sqrt(mean (v - mean v)^2) of one coordinate of a set of points, by Welford's update: a
// collapsed pinhole spreads its points by 1e-5 px around a centre of 1000 px, which the sum of
// squares would lose.
struct Spread {
  double mean = 0, sumSquares = 0;
  int count = 0;
  void Add(double v) {
    ++count;
    const double delta = v - mean;
    mean += delta / count;
    sumSquares += delta * (v - mean);
  }
  double Value() const { return std::sqrt(sumSquares / count); }
};

// Rule 3: the dots' camera rays through the fitted pinhole against the pattern's dots. "" when
// their spreads agree within a lens's scale, else the reason.
std::string SpanProblem(const CalibrationReport& report, const ChannelCorrespondences& green,
                        const CameraIntrinsics& camera) {
  const double focus[2] = {report.fx, report.fy}, pctr[2] = {report.cx, report.cy};
  const double angle = report.eyeRotationDegrees / kDegreesPerRadian;
  const double eye[3] = {report.eyeRotationAxis[0] * angle, report.eyeRotationAxis[1] * angle,
                         report.eyeRotationAxis[2] * angle};
  const double noCoeffs[16] = {};
  Spread rays[2], pattern[2];
  const size_t n = std::min(green.patternPoints.size(), green.imagePoints.size());
  if (n < 2) return "";
  for (size_t i = 0; i < n; ++i) {
    ChannelResidualPoint point;
    point.W = report.displayWidth;
    point.H = report.displayHeight;
    point.xc = (green.imagePoints[i].x - camera.center_x) / camera.focal_x;
    point.yc = (green.imagePoints[i].y - camera.center_y) / camera.focal_y;
    double A[2], B[2];
    ChannelPrediction(point, focus, pctr, eye, noCoeffs, A, B);
    rays[0].Add(B[0]);
    rays[1].Add(B[1]);
    pattern[0].Add(green.patternPoints[i].x);
    pattern[1].Add(green.patternPoints[i].y);
  }
  const double sx = rays[0].Value(), sy = rays[1].Value(), px = pattern[0].Value(), py = pattern[1].Value();
  const auto plausible = [](double ratio) {
    return ratio >= 1.0 / kMaxLensSpanScale && ratio <= kMaxLensSpanScale;  // false for NaN
  };
  if (plausible(sx / px) && plausible(sy / py)) return "";
  return FormatText(
      "the focal length ( %.3g , %.3g ) px is implausible: through it the dots spread %.3g x %.3g display px, in the "
      "pattern %.4g x %.4g px",
      report.fx, report.fy, sx, sy, px, py);
}

// Rules 5 and 6, each one reason naming every channel it applies to.
void CheckChannels(const CalibrationReport& report, const EyeCalibration& eye, std::vector<std::string>& reasons) {
  std::string folding, collapsed;
  for (int c = 0; c < kChannelCount; ++c) {
    const ChannelReport& channel = report.channels[c];
    if (!channel.fitted) continue;
    const double radius = std::sqrt(channel.maxR2);
    std::string why;
    if (!CheckRadialProfile(eye.model(Channel(c)), radius, &why)) {
      folding += FormatText("%s%s %s (of %.3g)", folding.empty() ? "" : ", ", kChannelNames[c], why.c_str(), radius);
    }
    const ResidualStats stats = SummariseResiduals(channel.used);
    const int found = channel.extraction.baseDots > 0 ? channel.extraction.baseDots : channel.dotsDecoded;
    if (found > 0 && stats.rms < kCollapsedRms && stats.count < kCollapsedUsedShare * found) {
      collapsed += FormatText("%s%s %.4f px from %d of %d", collapsed.empty() ? "" : ", ", kChannelNames[c], stats.rms,
                              stats.count, found);
    }
  }
  if (!folding.empty()) {
    reasons.push_back("a model is not finite and strictly increasing over the dots' radius: " + folding);
  }
  if (!collapsed.empty()) {
    reasons.push_back("the residual RMS is tiny although few of the dots found were used: " + collapsed);
  }
}

}  // namespace

std::vector<std::string> DegenerateFitReasons(const CalibrationReport& report, const EyeCalibration& eye,
                                              const ChannelCorrespondences& green, const CameraIntrinsics& camera) {
  std::vector<std::string> reasons;
  if (!(report.eyeRotationDegrees <= kMaxEyeRotationDegrees)) {
    reasons.push_back(FormatText("the eye rotation is %.3g degrees (a headset's is within %g)",
                                 report.eyeRotationDegrees, kMaxEyeRotationDegrees));
  }
  const double fx = report.fx, fy = report.fy;
  const bool numbers = std::isfinite(fx) && std::isfinite(fy) && fx != 0 && fy != 0;
  const std::string span = numbers ? SpanProblem(report, green, camera) : "";
  if (!numbers) {
    reasons.push_back(FormatText("the focal length ( %.3g , %.3g ) px is not a positive number", fx, fy));
  } else if (!span.empty()) {
    reasons.push_back(span);  // also when negative: a pinhole shrunk to a point is no mirror
  } else if (fx < 0 || fy < 0) {
    reasons.push_back(
        FormatText("the display is mirrored: the focal length ( %.4g , %.4g ) px is negative in %s (a pattern mirrored "
                   "left/right or up/down)",
                   fx, fy,
                   fx < 0 && fy < 0 ? "x and y"
                   : fx < 0         ? "x"
                                    : "y"));
  }
  // A pinhole gone wrong takes the models with it; they are worth naming only on their own.
  if (reasons.empty()) CheckChannels(report, eye, reasons);
  return reasons;
}

}  // namespace tessen
