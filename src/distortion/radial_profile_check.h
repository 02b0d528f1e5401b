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
bool CheckDisplayModel(const DistortionModel& model, const char* member, const char* eyeName, int W, int H,
                       std::string* error);

}  // namespace tessen
