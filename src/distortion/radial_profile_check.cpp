#include "distortion/radial_profile_check.h"

#include <cmath>
#include <cstdio>

#include "base/error.h"
#include "distortion/display_frame.h"
#include "distortion/poly_distorter.h"

namespace tessen {

namespace {

constexpr int kDirections = 8;
constexpr int kSamples = 2048;

std::string Format(const char* format, double a, double b = 0.0) {
  char text[160];
  std::snprintf(text, sizeof(text), format, a, b);
  return text;
}

}  // namespace

namespace {

// CheckRadialProfile, except that a fold or a stop at a sample beyond `strictRadius` does not fail:
// that direction is then checked only for finite values within the scale bounds, and the
// smallest such radius goes to `outer` (which must be given when strictRadius < rMax).
bool ScanProfile(const DistortionModel& model, double rMax, double strictRadius, OuterFold* outer, std::string* why) {
  if (!(rMax >= 0.0) || !(rMax <= kMaxModelRadius)) {
    if (why) *why = Format("is used out to r = %g (at most %g)", rMax, kMaxModelRadius);
    return false;
  }
  if (rMax == 0.0) return true;
  const double origin[2] = {0.0, 0.0};
  const double kPi = 3.14159265358979323846;
  for (int k = 0; k < kDirections; ++k) {
    const double dx = std::cos(2.0 * kPi * k / kDirections), dy = std::sin(2.0 * kPi * k / kDirections);
    double previous = 0.0;  // g(0) = 0: the centre stays put
    bool folded = false;    // beyond strictRadius, in this direction
    for (int i = 1; i <= kSamples; ++i) {
      const double r = rMax * i / kSamples;
      // Relative to the centre, which the evaluation subtracts and adds back again.
      double x = r * dx, y = r * dy;
      PolyDistorter<double>(model.type, model.nSplineCtrlPts, model.r2max, model.clampR2, x, y, model.coeffs,
                            origin);
      // The distance from the centre: for a radial model r f(r) with its sign lost, so a fold, a
      // pole or a sign change all show as a distance that stops growing; a tilt or tangential
      // term that turns the point aside is not taken for one.
      const double g = std::hypot(x, y);
      if (!std::isfinite(x) || !std::isfinite(y)) {
        if (why) *why = Format("is not finite at r = %.3g", r);
        return false;
      }
      if (!folded && !(g > previous)) {
        const std::string fault = Format(g == previous ? "stops growing at r = %.3g" : "folds back at r = %.3g", r);
        if (!(r > strictRadius)) {
          if (why) *why = fault;
          return false;
        }
        folded = true;
        if (outer->at == 0.0 || r < outer->at) {
          outer->at = r;
          outer->why = fault;
        }
      }
      const double scale = g / r;
      if (scale > kMaxRadialScale || scale < 1.0 / kMaxRadialScale) {
        if (why) *why = Format("scales the radius by %.3g at r = %.3g (0.001 to 1000 is a lens's)", scale, r);
        return false;
      }
      previous = g;
    }
  }
  return true;
}

}  // namespace

bool CheckRadialProfile(const DistortionModel& model, double rMax, std::string* why) {
  return ScanProfile(model, rMax, rMax, nullptr, why);
}

double DisplayCornerRadius(const DistortionModel& model, int W, int H) {
  const DisplayFrame frame{W, H};
  double radius = 0.0;
  for (const double column : {0.0, double(W)}) {
    for (const double row : {0.0, double(H)}) {
      double x, y;
      frame.ToNormalized(column, row, x, y);
      radius = std::fmax(radius, std::hypot(x - model.center_x, y - model.center_y));
    }
  }
  // A centre that is not a number has no radius: let the check refuse it.
  if (std::isnan(model.center_x) || std::isnan(model.center_y)) return std::nan("");
  return radius;
}

bool CheckDisplayModel(const DistortionModel& model, const char* member, const char* eyeName, int W, int H,
                       std::string* error) {
  const double radius = DisplayCornerRadius(model, W, H);
  std::string why;
  if (CheckRadialProfile(model, radius, &why)) return true;
  return Fail(error,
              "ERROR:  The %s of the %s eye %s; a lens model must be finite and strictly increasing out to the "
              "display's corner (r = %.3g from its centre, normalised by half the display width).",
              member, eyeName, why.c_str(), radius);
}

ShownRadius ShownDisplayRadius(const DistortionModel& model, int W, int H, float undistortR2Cutoff) {
  const double corner = DisplayCornerRadius(model, W, H);
  ShownRadius shown;
  if (undistortR2Cutoff > 0.0f) {
    const double cutoff = std::sqrt(double(undistortR2Cutoff));
    if (cutoff < corner) {
      shown.radius = cutoff;
      shown.what = Format("the square root of undistort_r2_cutoff %g", double(undistortR2Cutoff));
      return shown;
    }
  } else {
    // The frame's edges lie at x = +-1 and y = +-H/W.
    const double inscribed =
        std::fmin(1.0 - std::fabs(model.center_x), double(H) / W - std::fabs(model.center_y));
    if (inscribed > 0.0 && inscribed < corner) {
      shown.radius = inscribed;
      shown.what = "the display's inscribed circle about the lens centre";
      return shown;
    }
  }
  shown.radius = corner;  // NaN for a centre that is not a number: the check refuses it
  shown.what = "the display's corner";
  return shown;
}

bool CheckShownDisplayModel(const DistortionModel& model, const char* member, const char* eyeName, int W, int H,
                            float undistortR2Cutoff, OuterFold* fold, std::string* error) {
  const double corner = DisplayCornerRadius(model, W, H);
  OuterFold found;
  found.shown = ShownDisplayRadius(model, W, H, undistortR2Cutoff);
  std::string why;
  if (ScanProfile(model, corner, found.shown.radius, &found, &why)) {
    if (fold) *fold = found;
    return true;
  }
  if (!(found.shown.radius < corner)) {
    return Fail(error,
                "ERROR:  The %s of the %s eye %s; a lens model must be finite and strictly increasing out to the "
                "display's corner (r = %.3g from its centre, normalised by half the display width).",
                member, eyeName, why.c_str(), corner);
  }
  return Fail(error,
              "ERROR:  The %s of the %s eye %s; a lens model must be finite and strictly increasing out to r = %.3g "
              "(%s) and finite out to the display's corner (r = %.3g from its centre, normalised by half the display "
              "width).",
              member, eyeName, why.c_str(), found.shown.radius, found.shown.what.c_str(), corner);
}

std::string OuterFoldWarning(const char* member, const char* eyeName, const OuterFold& fold, int others,
                             const std::string& file) {
  const std::string named = file.empty() ? "" : " ( " + file + " )";
  char line[512];
  std::snprintf(line, sizeof(line),
                "WARNING:  The %s of the %s eye%s %s, outside r = %.3g (%s), the part of the display the lens "
                "shows; it is used as it is, and the display beyond r = %.3g shows the picture folded back.",
                member, eyeName, named.c_str(), fold.why.c_str(), fold.shown.radius, fold.shown.what.c_str(), fold.at);
  std::string text = line;
  if (others == 1) text += " So does 1 other model of the file.";
  if (others > 1) text += " So do " + std::to_string(others) + " other models of the file.";
  return text;
}

}  // namespace tessen
