// Whether a distortion model is usable over the radius it is applied on: a lens maps each
// radius about its centre to one radius, growing with it, never folding back, never infinite.
// A model that fails this (a fit gone wrong, a hand-edited coefficient) would make every map,
// mesh, inverse or capture built from it show the wrong place, so it is refused by name.
#pragma once

#include <string>

#include "distortion/distortion_model.h"

namespace tessen {

// The largest normalised radius a model is checked over: tan(89.4 degrees). Farther out is no
// lens's field of view (a centre or r2max far beyond it is a broken file).
constexpr double kMaxModelRadius = 100.0;
// How far a lens may scale a radius: g(r) / r within [1 / kMaxRadialScale, kMaxRadialScale].
constexpr double kMaxRadialScale = 1000.0;

// Samples the model's profile g_d(r) = |D(c + r d) - c| along eight directions d about the
// model's centre c, at 2048 radii from 0 to rMax, with the model's own clampR2 (so a clamped
// model is checked as it is used). For a radial model g_d(r) = |r f(r)| on every direction.
// True when every g_d is finite, strictly increasing and scales r by 1/1000 to 1000. Otherwise
// false with `why` completing "<model> ...", e.g. "folds back at r = 0.83", "stops growing at r = 0.1",
// "is not finite at r = 0.5", "scales the radius by 2e+05 at r = 1 (0.001 to 1000 is a lens's)",
// or, for an rMax that is not a finite number from 0 to kMaxModelRadius,
// "is used out to r = 1e+15 (at most 100)".
bool CheckRadialProfile(const DistortionModel& model, double rMax, std::string* why);

// The farthest display corner from `model`'s centre, in the DisplayFrame the display models are
// applied in: corners (+-1, +-H/W).
double DisplayCornerRadius(const DistortionModel& model, int W, int H);

// CheckRadialProfile of a display model (`member`, e.g. "distortion_red", of the eye `eyeName`)
// over its W x H display's corner radius. False when it fails, with `error` (base/error.h) the
// line refusing it, "ERROR:  The distortion_red of the left eye folds back at r = 0.83 ...".
// The strict form, for what calibration makes of a model (a simulated capture of it).
bool CheckDisplayModel(const DistortionModel& model, const char* member, const char* eyeName, int W, int H,
                       std::string* error);

// The part of a display its lens shows, as a radius about the display model's centre in the
// DisplayFrame: sqrt(undistortR2Cutoff) when the HMD file sets that cutoff (above 0; the
// calibration's measured extent), otherwise the display's inscribed circle about the centre (its
// distance to the nearest edge). Never beyond DisplayCornerRadius, which it is for a centre on or
// off the display's edge. `what` names it in the messages, e.g. "the display's inscribed circle
// about the lens centre".
struct ShownRadius {
  double radius = 0.0;
  std::string what;
};
ShownRadius ShownDisplayRadius(const DistortionModel& model, int W, int H, float undistortR2Cutoff);

// A fold that CheckShownDisplayModel accepted: the smallest radius (over the directions sampled)
// at which the model folds back or stops growing, all of it outside the shown radius.
struct OuterFold {
  double at = 0.0;   // 0: the model grows out to the display's corner
  std::string why;   // e.g. "folds back at r = 1.28"
  ShownRadius shown;
};

// CheckDisplayModel for the image operations (maps, meshes, comparisons). Real barrel-correcting
// headset lenses fold back in the display's corners, which lie outside what the lens shows, so
// the model must be finite and strictly increasing out to ShownDisplayRadius and, beyond it, finite
// and within the scale bounds out to the display's corner. True when it is; `fold` (may be null)
// then tells where it folds outside the shown radius, if it does. False, with `error` the line
// refusing it, "ERROR:  The distortion of the left eye folds back at r = 0.817; a lens model must be
// finite and strictly increasing out to r = 1 (the display's inscribed circle ...) and finite out
// to the display's corner (r = 1.41 ...)."
bool CheckShownDisplayModel(const DistortionModel& model, const char* member, const char* eyeName, int W, int H,
                            float undistortR2Cutoff, OuterFold* fold, std::string* error);

// The warning line for a model CheckShownDisplayModel accepted with `fold`, naming it, the fold
// and the shown radius; `others` more models (of the same file) that fold so are counted in it,
// and `file`, when given, names the file after the eye.
std::string OuterFoldWarning(const char* member, const char* eyeName, const OuterFold& fold, int others,
                             const std::string& file = "");

}  // namespace tessen
