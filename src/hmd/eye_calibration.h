// One eye's display calibration record and its scan-out scaling rectangles.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "base/colour_channel.h"
#include "base/matrix.h"
#include "distortion/distortion_model.h"

namespace tessen {

struct ScanoutRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// `base` is the eye's area on the panel; the other four are adjustments added to `base`.
struct ScanoutScaling {
  ScanoutRect base;
  ScanoutRect red_src;
  ScanoutRect red_dest;
  ScanoutRect blue_src;
  ScanoutRect blue_dest;
};

struct EyeCalibration {
  std::string display_serial_number;
  Matrix33f intrinsics = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  Matrix33f eye_to_head = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  DistortionModel distortion;        // green channel
  DistortionModel distortion_red;
  DistortionModel distortion_blue;
  DistortionModel inverse_distortion;
  float undistort_r2_cutoff = 0.0f;
  float grow_for_undistort = 0.0f;
  bool hasEyeToHead = false;
  ScanoutScaling scanout_scaling;

  // The lens model of a colour channel (one of the three): `distortion_red`, `distortion`
  // (green) or `distortion_blue`, as DistortionMemberName names them.
  DistortionModel& model(Channel channel);
  const DistortionModel& model(Channel channel) const;
};

// The JSON member, and field, of a channel's lens model: "distortion_red", "distortion" (green),
// "distortion_blue".
const char* DistortionMemberName(Channel channel);

class JsonCursor;

// The inset rectangle of n, (n, n, -2n, -2n): every edge moved inwards by n pixels.
// |n| must not exceed 2^30 - 1.
ScanoutRect InsetRect(int32_t n);

// An eye's scan-out scaling is present when any component of its `base` is non-zero.
bool IsScanoutScalingPresent(const ScanoutScaling& scaling);

// A rectangle that the users of the scan-out scaling work with: `base` plus one adjustment,
// x, y, width and height added component by component, a negative width or height raised to 0.
// 64-bit, so that no sum of values from a file overflows.
struct ScanoutArea {
  int64_t x = 0, y = 0, width = 0, height = 0;
};
ScanoutArea AdjustScanoutRect(const ScanoutRect& base, const ScanoutRect& adjustment);

// One eye's four areas: red source and destination, blue source and destination.
struct EyeScanoutAreas {
  ScanoutArea redSrc, redDst, blueSrc, blueDst;
};
EyeScanoutAreas ScanoutAreasOf(const ScanoutScaling& scaling);

// A model is empty when its type is DISTORT_NONE, or DISTORT_POLY2_TANGENT with all sixteen
// coefficients and both centre coordinates 0 (a not-a-number counts as 0). Any other type is
// present even when all its numbers are 0.
bool IsDistortionModelEmpty(const DistortionModel& model);

// Every field back to its default (identity matrices, default models, zero scan-out).
void ResetEyeCalibration(EyeCalibration& eye);

// Fills the record from one eye's JSON object; null (or an absent eye) gives the defaults.
// After the models are read, an empty red or blue model takes a copy of a non-empty green
// one, and clampR2 is set: false for BSPLINE colour models, true otherwise and always true
// for the inverse. "eye_to_head" present and not null sets hasEyeToHead.
// False, with `error` naming the member, when a member has the wrong JSON type.
bool ReadEyeCalibration(EyeCalibration& eye, const Json::Value& value, std::string* error = nullptr);
// The same at a place in a larger document; a problem is recorded in the cursor's errors.
void ReadEyeCalibration(EyeCalibration& eye, const JsonCursor& at);

// The eye's JSON object: "display_serial_number" always; "intrinsics" unless identity;
// "distortion" when the green model is not all defaults, and only then "distortion_red" with
// "distortion_blue" (both, when either differs from green as JSON) and "inverse_distortion"
// (when not empty); the two cut-offs when not 0; "eye_to_head" when hasEyeToHead;
// "scanout_scaling" when present.
Json::Value WriteEyeCalibration(const EyeCalibration& eye);

// The "scanout_scaling" object: "base" is [x, y, width, height] (numbers truncated toward
// zero); each adjustment is such an array or a whole number n standing for InsetRect(n).
bool ReadScanoutScaling(ScanoutScaling& scaling, const Json::Value& value, std::string* error = nullptr);
void ReadScanoutScaling(ScanoutScaling& scaling, const JsonCursor& at);

// "base" always; an adjustment is left out when all zero, written as n when it equals
// InsetRect(n), else as an array.
Json::Value WriteScanoutScaling(const ScanoutScaling& scaling);

}  // namespace tessen
