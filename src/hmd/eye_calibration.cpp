/*
 * Converts one eye's calibration record, with its lens models and scan-out rectangles, between
 * JSON and EyeCalibration, and derives the panel areas that scan-out users work with. Readers take
 * a JsonCursor that records failures. Each Json::Value overload wraps a cursor reader, resets the
 * record on failure and reports through ReportErrors. Reading normalises the colour models (empty
 * red and blue copied from green, clampR2 set by type), and the writer leans on that by omitting
 * members the reader would restore. Adjustments are added to each eye's base in 64-bit, and a
 * fixed two-eye panel layout can be filled in when either eye lacks a base.
 */
#include "hmd/eye_calibration.h"

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <limits>

#include "distortion/distortion_json.h"
#include "hmd/hmd_configuration.h"
#include "base/json_cursor.h"

namespace tessen {

namespace {

// The identity that ReadMatrix starts from and IsIdentity compares with.
const Matrix33f kIdentity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};

// The lens model of each colour channel, in Channel order: its field and its JSON member.
struct ChannelModelMember {
  DistortionModel EyeCalibration::*field;
  const char* name;
};
// Indexed directly by Channel, so the entries must stay in the enum's order; model() and
// DistortionMemberName both read this table.
constexpr ChannelModelMember kChannelModels[kChannelCount] = {
    {&EyeCalibration::distortion_red, "distortion_red"},
    {&EyeCalibration::distortion, "distortion"},
    {&EyeCalibration::distortion_blue, "distortion_blue"},
};

// NaN counts as zero, so a model whose numbers are all zero or NaN still counts as empty.
bool IsZero(double x) { return x == 0.0 || std::isnan(x); }

// Rows of three numbers; a missing row or item keeps the identity's value there.
void ReadMatrix(Matrix33f& matrix, const JsonCursor& at) {
  // Starting from identity lets short rows keep identity values: [[2, 0.5], [], [0.25, 0.125, 3]]
  // gives 2, 0.5, 0 on the first row and 0, 1, 0 on the second.
  matrix = kIdentity;
  if (!at.ArrayOrNull()) return;
  for (Json::ArrayIndex i = 0; i < 3; ++i) {
    const JsonCursor row = at.Element(i);
    // A null or absent row stops reading and keeps identity for it and every later row; a row of
    // any other non-array type records a failure first.
    if (!row.ArrayOrNull()) return;
    for (Json::ArrayIndex j = 0; j < 3; ++j) {
      float& element = matrix.m[3 * i + j];
      // The element's current identity value is the default for a missing item.
      element = row.Element(j).Float(element);
    }
  }
}

Json::Value WriteMatrix(const Matrix33f& matrix) {
  Json::Value rows(Json::arrayValue);
  for (int i = 0; i < 3; ++i) {
    Json::Value row(Json::arrayValue);
    for (int j = 0; j < 3; ++j) row.append(static_cast<double>(matrix.m[3 * i + j]));
    rows.append(row);
  }
  return rows;
}

// Exact comparison, so any deviation at all makes the matrix be written.
bool IsIdentity(const Matrix33f& matrix) {
  for (int k = 0; k < 9; ++k) {
    if (matrix.m[k] != kIdentity.m[k]) return false;
  }
  return true;
}

void ReadModel(DistortionModel& model, const JsonCursor& at) {
  // An absent or null member leaves the model at its reset default.
  if (!at.ObjectOrNull()) return;
  std::string error;
  // The model reader's message is relative to the model; FailInside places it under this member,
  // as in "distortion"."r2max" is not a number.
  if (!ReadDistortionModel(model, at.value(), &error)) at.FailInside(error);
}

void ReadRect(ScanoutRect& rect, const JsonCursor& at) {
  rect = ScanoutRect();
  if (!at.ArrayOrNull()) return;
  // Items are truncated toward zero and missing ones stay 0: [1.9, -1.9] gives (1, -1, 0, 0).
  rect.x = at.Element(0).TruncatedInt(0);
  rect.y = at.Element(1).TruncatedInt(0);
  rect.width = at.Element(2).TruncatedInt(0);
  rect.height = at.Element(3).TruncatedInt(0);
}

// An adjustment: a whole number n stands for InsetRect(n), anything else is an array.
void ReadAdjustment(ScanoutRect& rect, const JsonCursor& at) {
  rect = ScanoutRect();
  const Json::Value& value = at.value();
  if (value.isNumeric()) {
    const double n = value.asDouble();
    // -2n must fit too.
    const double limit = std::numeric_limits<int32_t>::max() / 2;
    // Checked before the range, so 1.5 is reported as not whole; 2.0 passes and becomes the inset
    // of 2.
    if (std::floor(n) != n) {
      at.Fail("is neither an array nor a whole number");
    } else if (n < -limit || n > limit) {
      at.Fail("is too large for an inset");
    } else {
      rect = InsetRect(static_cast<int32_t>(n));
    }
    return;
  }
  // Null and arrays go on to ReadRect; strings, objects and booleans get the same message as a
  // fractional number.
  if (!value.isNull() && !value.isArray()) {
    at.Fail("is neither an array nor a whole number");
    return;
  }
  ReadRect(rect, at);
}

Json::Value WriteRect(const ScanoutRect& rect) {
  Json::Value array(Json::arrayValue);
  array.append(rect.x);
  array.append(rect.y);
  array.append(rect.width);
  array.append(rect.height);
  return array;
}

bool IsZeroRect(const ScanoutRect& rect) {
  return rect.x == 0 && rect.y == 0 && rect.width == 0 && rect.height == 0;
}

bool IsInset(const ScanoutRect& rect) {
  // -2x is computed in 64-bit so it cannot overflow; (3, 3, -6, -6) is the inset of 3 and (-2, -2,
  // 4, 4) that of -2.
  const int64_t size = -2 * static_cast<int64_t>(rect.x);
  return rect.y == rect.x && rect.width == size && rect.height == size;
}

void WriteAdjustment(Json::Value& object, const char* key, const ScanoutRect& rect) {
  // All zero is tested first: it is also the inset of 0, but it is left out entirely.
  if (IsZeroRect(rect)) return;
  object[key] = IsInset(rect) ? Json::Value(rect.x) : WriteRect(rect);
}

bool ReportErrors(const JsonReadErrors& errors, std::string* error) {
  if (!errors.failed) return true;
  if (error) *error = errors.message;
  return false;
}

}  // namespace

ScanoutRect InsetRect(int32_t n) {
  // -2n is computed in 64-bit, then narrowed; n = 3 gives (3, 3, -6, -6).
  const int32_t size = static_cast<int32_t>(-2 * static_cast<int64_t>(n));
  return ScanoutRect{n, n, size, size};
}

// Only the base counts: adjustments without a base stay in the record, but the scaling is neither
// written nor counted by HasScanoutScaling.
bool IsScanoutScalingPresent(const ScanoutScaling& scaling) { return !IsZeroRect(scaling.base); }

ScanoutArea AdjustScanoutRect(const ScanoutRect& base, const ScanoutRect& adjustment) {
  ScanoutArea area;
  // Each sum is widened first: base (2160, 0, 2160, 2160) plus the inset of 3 gives (2163, 3,
  // 2154, 2154), and a width adjustment below -width gives width 0.
  area.x = int64_t(base.x) + adjustment.x;
  area.y = int64_t(base.y) + adjustment.y;
  area.width = std::max<int64_t>(int64_t(base.width) + adjustment.width, 0);
  area.height = std::max<int64_t>(int64_t(base.height) + adjustment.height, 0);
  return area;
}

EyeScanoutAreas ScanoutAreasOf(const ScanoutScaling& scaling) {
  return {AdjustScanoutRect(scaling.base, scaling.red_src), AdjustScanoutRect(scaling.base, scaling.red_dest),
          AdjustScanoutRect(scaling.base, scaling.blue_src), AdjustScanoutRect(scaling.base, scaling.blue_dest)};
}

bool IsDistortionModelEmpty(const DistortionModel& model) {
  if (model.type == DISTORT_NONE) return true;
  if (model.type != DISTORT_POLY2_TANGENT) return false;
  for (double c : model.coeffs) {
    if (!IsZero(c)) return false;
  }
  return IsZero(model.center_x) && IsZero(model.center_y);
}

// Pointer-to-member lookup, so the reference is the field itself and writes through it change the
// record.
DistortionModel& EyeCalibration::model(Channel channel) { return this->*kChannelModels[channel].field; }

const DistortionModel& EyeCalibration::model(Channel channel) const { return this->*kChannelModels[channel].field; }

const char* DistortionMemberName(Channel channel) { return kChannelModels[channel].name; }

void ResetEyeCalibration(EyeCalibration& eye) { eye = EyeCalibration(); }

void ReadEyeCalibration(EyeCalibration& eye, const JsonCursor& at) {
  // Reset first so absent members keep their defaults; if a later step fails, the wrapping
  // overload resets again.
  ResetEyeCalibration(eye);
  if (!at.ObjectOrNull()) return;
  eye.display_serial_number = at.Member("display_serial_number").String();
  ReadMatrix(eye.intrinsics, at.Member("intrinsics"));
  for (const Channel c : {kGreenChannel, kRedChannel, kBlueChannel}) {
    ReadModel(eye.model(c), at.Member(DistortionMemberName(c)));
  }
  ReadModel(eye.inverse_distortion, at.Member("inverse_distortion"));

  // Files often give only the green model; red and blue then follow it.
  if (!IsDistortionModelEmpty(eye.distortion)) {
    for (const Channel c : {kRedChannel, kBlueChannel}) {
      if (IsDistortionModelEmpty(eye.model(c))) eye.model(c) = eye.distortion;
    }
  }
  // A B-spline is only defined up to r2max, so clamping would flatten its tail.
  for (const Channel c : {kRedChannel, kGreenChannel, kBlueChannel}) {
    // Set after the copy, so a copied model's flag follows the copied type: a B-spline green gives
    // empty red and blue B-splines with clampR2 false.
    eye.model(c).clampR2 = eye.model(c).type != DISTORT_BSPLINE;
  }
  eye.inverse_distortion.clampR2 = true;

  eye.undistort_r2_cutoff = at.Member("undistort_r2_cutoff").Float(0.0f);
  eye.grow_for_undistort = at.Member("grow_for_undistort").Float(0.0f);

  const JsonCursor eyeToHead = at.Member("eye_to_head");
  // An absent member counts as null here, so only a non-null value sets the flag and the matrix;
  // otherwise eye_to_head stays identity.
  eye.hasEyeToHead = !eyeToHead.IsNull();
  if (eye.hasEyeToHead) ReadMatrix(eye.eye_to_head, eyeToHead);

  const JsonCursor scanout = at.Member("scanout_scaling");
  // Null leaves the all-zero scan-out from the reset.
  if (!scanout.IsNull()) ReadScanoutScaling(eye.scanout_scaling, scanout);
}

bool ReadEyeCalibration(EyeCalibration& eye, const Json::Value& value, std::string* error) {
  JsonReadErrors errors;
  ReadEyeCalibration(eye, JsonCursor(value, errors, "the eye calibration"));
  // Any failure leaves the full defaults, never a partly read record.
  if (errors.failed) ResetEyeCalibration(eye);
  return ReportErrors(errors, error);
}

Json::Value WriteEyeCalibration(const EyeCalibration& eye) {
  Json::Value object(Json::objectValue);
  object["display_serial_number"] = eye.display_serial_number;
  if (!IsIdentity(eye.intrinsics)) object["intrinsics"] = WriteMatrix(eye.intrinsics);

  const Json::Value green = WriteDistortionModel(eye.distortion);
  // A null green JSON stands for a default green model; then no colour or inverse model is
  // written, since without green the copy rule could not rebuild them.
  if (!green.isNull()) {
    object[DistortionMemberName(kGreenChannel)] = green;
    const Json::Value red = WriteDistortionModel(eye.distortion_red);
    const Json::Value blue = WriteDistortionModel(eye.distortion_blue);
    // Red and blue go out together when either differs; when both match green, reading back copies
    // green into each.
    if (red != green || blue != green) {
      object[DistortionMemberName(kRedChannel)] = red;
      object[DistortionMemberName(kBlueChannel)] = blue;
    }
    if (!IsDistortionModelEmpty(eye.inverse_distortion)) {
      object["inverse_distortion"] = WriteDistortionModel(eye.inverse_distortion);
    }
  }
  if (eye.undistort_r2_cutoff != 0.0f) object["undistort_r2_cutoff"] = static_cast<double>(eye.undistort_r2_cutoff);
  if (eye.grow_for_undistort != 0.0f) object["grow_for_undistort"] = static_cast<double>(eye.grow_for_undistort);
  // Follows the flag, not the matrix: an identity eye_to_head read from a file is written again.
  if (eye.hasEyeToHead) object["eye_to_head"] = WriteMatrix(eye.eye_to_head);
  if (IsScanoutScalingPresent(eye.scanout_scaling)) object["scanout_scaling"] = WriteScanoutScaling(eye.scanout_scaling);
  return object;
}

void ReadScanoutScaling(ScanoutScaling& scaling, const JsonCursor& at) {
  // Reset first, so an absent adjustment stays all zero.
  scaling = ScanoutScaling();
  if (!at.ObjectOrNull()) return;
  ReadRect(scaling.base, at.Member("base"));
  ReadAdjustment(scaling.red_src, at.Member("red_src"));
  ReadAdjustment(scaling.red_dest, at.Member("red_dest"));
  ReadAdjustment(scaling.blue_src, at.Member("blue_src"));
  ReadAdjustment(scaling.blue_dest, at.Member("blue_dest"));
}

bool ReadScanoutScaling(ScanoutScaling& scaling, const Json::Value& value, std::string* error) {
  JsonReadErrors errors;
  ReadScanoutScaling(scaling, JsonCursor(value, errors, "the scan-out scaling"));
  if (errors.failed) scaling = ScanoutScaling();
  return ReportErrors(errors, error);
}

Json::Value WriteScanoutScaling(const ScanoutScaling& scaling) {
  Json::Value object(Json::objectValue);
  object["base"] = WriteRect(scaling.base);
  WriteAdjustment(object, "red_src", scaling.red_src);
  WriteAdjustment(object, "red_dest", scaling.red_dest);
  WriteAdjustment(object, "blue_src", scaling.blue_src);
  WriteAdjustment(object, "blue_dest", scaling.blue_dest);
  return object;
}

bool HasScanoutScaling(const HmdConfiguration& config) {
  // Both eyes need a base; one eye's scaling alone does not count.
  return IsScanoutScalingPresent(config.eyes[0].scanout_scaling) &&
         IsScanoutScalingPresent(config.eyes[1].scanout_scaling);
}

void ApplyVelmoraScanoutDefaults(HmdConfiguration& config) {
  // Either eye lacking a base makes both eyes be overwritten, discarding the other eye's own
  // scaling.
  if (HasScanoutScaling(config)) return;
  const int32_t redInset = 3;
  const int32_t blueInset = 6;
  // Printed to stdout before any field changes.
  printf("Using Velmora default scanout scaling %d %d\n", redInset, blueInset);
  // The Velmora panel is 4320 x 2160, one square half per eye.
  const int32_t eyeSize = 2160;
  for (int e = 0; e < 2; ++e) {
    ScanoutScaling& scaling = config.eyes[e].scanout_scaling;
    // Eye e starts at x = 2160e: the left eye at 0, the right at 2160.
    scaling.base = ScanoutRect{e * eyeSize, 0, eyeSize, eyeSize};
    // The red source inset of 3 is (3, 3, -6, -6) and the blue destination inset of 6 is (6, 6,
    // -12, -12); the other two adjustments are zero and change nothing.
    scaling.red_src = InsetRect(redInset);
    scaling.red_dest = ScanoutRect();
    scaling.blue_src = ScanoutRect();
    scaling.blue_dest = InsetRect(blueInset);
  }
}

}  // namespace tessen
