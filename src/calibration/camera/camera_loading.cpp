#include "calibration/camera/camera_loading.h"

#include <json/json.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/file_io.h"
#include "distortion/poly_distorter.h"
#include "distortion/radial_profile_check.h"

namespace tessen {

namespace {

// A value that is not a finite number counts as zero: no pixel could be placed with it.
bool IsZero(double value) { return !std::isfinite(value) || value == 0.0; }

bool IsNullCamera(const CameraIntrinsics& camera) {
  const DistortionModel& d = camera.distort;
  if (d.type == DISTORT_NONE) return true;
  // An all-zero POLY2_TANGENT is what an unset record looks like; other types may be all zero.
  if (d.type == DISTORT_POLY2_TANGENT) {
    bool allZero = d.center_x == 0.0 && d.center_y == 0.0;
    for (double c : d.coeffs) allZero = allZero && c == 0.0;
    if (allZero) return true;
  }
  // A negative size is as unusable as a zero one (no image or map can have it).
  if (camera.width <= 0 || camera.height <= 0) return true;
  return IsZero(camera.focal_x) || IsZero(camera.center_x) || IsZero(camera.focal_y) || IsZero(camera.center_y);
}

// Whether the undistorted pixel (u, v) lands inside the camera image (bounds inclusive), with
// the camera pixel rounded to single precision. A position that is not a number is outside.
bool MapsInside(const CameraIntrinsics& camera, double u, double v, double cxu, double cyu, double cxc, double cyc) {
  double x = (u - cxu) / camera.focal_x;
  double y = (v - cyu) / camera.focal_y;
  ApplyDistortion(camera.distort, x, y);
  const float column = static_cast<float>(x * camera.focal_x + cxc);
  const float row = static_cast<float>(y * camera.focal_y + cyc);
  return column >= 0.0f && column <= static_cast<float>(camera.width) && row >= 0.0f &&
         row <= static_cast<float>(camera.height);
}

// Parses JSON with comments allowed. JsonCpp throws on nesting too deep for it; that is a
// file we cannot parse like any other.
bool ParseJson(const std::string& text, Json::Value& root) {
  try {
    Json::Reader reader(Json::Features::all());
    return reader.parse(text, root);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool LoadCameraIntrinsics(const std::string& path, CameraIntrinsics& camera, std::string* error) {
  std::string why;
  const std::string text = ReadWholeFile(path, &why);
  if (text.empty()) {
    Fail(error, "ERROR:  Could not read camera intrinsics ( %s ).", path.c_str());
    *error += "\n    " + why;
    return false;
  }
  Json::Value root;
  CameraIntrinsics read;
  std::string problem;
  bool parsed = ParseJson(text, root);
  // The record reader names members; the document itself is named here.
  if (parsed && !root.isObject() && !root.isNull()) {
    problem = "the document is not an object";
    parsed = false;
  }
  if (!parsed && problem.empty()) problem = "the file is not JSON";
  if (!parsed || !ReadCameraIntrinsics(read, root, &problem)) {
    Fail(error, "ERROR:  Could not parse camera intrinsics( %s ).", path.c_str());
    if (!problem.empty()) *error += "\nERROR:  " + problem + ".";
    return false;
  }
  if (!CheckAndFitCameraIntrinsics(read, path, error)) return false;
  camera = read;
  return true;
}

bool CheckAndFitCameraIntrinsics(CameraIntrinsics& read, const std::string& path, std::string* error) {
  if (IsNullCamera(read)) return Fail(error, "ERROR:  Camera intrinsics are null.");
  if (read.width > kMaxCameraImageSide || read.height > kMaxCameraImageSide) {
    return Fail(error, "ERROR:  Camera image size %d x %d is too large (at most %d pixels a side).", read.width,
                read.height, kMaxCameraImageSide);
  }
  for (const auto& focal : {std::make_pair("focal_x", read.focal_x), std::make_pair("focal_y", read.focal_y)}) {
    if (!(focal.second >= kMinCameraFocal && focal.second <= kMaxCameraFocal)) {
      return Fail(error, "ERROR:  Camera %s %g is outside %.0f to %.0f pixels ( %s ).", focal.first, focal.second,
                  kMinCameraFocal, kMaxCameraFocal, path.c_str());
    }
  }
  FitUndistortedSize(read);
  // The maps undistort every pixel of the fitted image, so the lens model must be one-to-one out
  // to its farthest corner. A model that folds back inside the camera's view keeps mapping the
  // border inside, so the fit grows into the fold and this catches it.
  const double radius = UndistortedCornerRadius(read);
  std::string why;
  if (!CheckRadialProfile(read.distort, radius, &why)) {
    return Fail(error,
                "ERROR:  The camera's lens model %s; it must be finite and strictly increasing out to the corner of "
                "the %d x %d undistorted image (r = %.3g, normalised) ( %s ).",
                why.c_str(), read.undist_width, read.undist_height, radius, path.c_str());
  }
  return true;
}

double UndistortedCornerRadius(const CameraIntrinsics& camera) {
  double radius = 0.0;
  for (double u : {0.0, static_cast<double>(camera.undist_width)}) {
    for (double v : {0.0, static_cast<double>(camera.undist_height)}) {
      radius = std::fmax(radius, std::hypot((u - camera.center_x) / camera.focal_x, (v - camera.center_y) / camera.focal_y));
    }
  }
  return radius;
}

void FitUndistortedSize(CameraIntrinsics& camera) {
  // The camera-image principal point stays fixed for the whole fit. The size differences are
  // formed in double so that no size a file holds can overflow them.
  if (camera.undist_width != camera.width) {
    camera.center_x -= (static_cast<double>(camera.undist_width) - camera.width) * 0.5;
  }
  if (camera.undist_height != 0 && camera.undist_height != camera.height) {
    camera.center_y -= (static_cast<double>(camera.undist_height) - camera.height) * 0.5;
  }
  const double cxc = camera.center_x, cyc = camera.center_y;
  camera.undist_width = camera.width;
  camera.undist_height = camera.height;
  double cxu = cxc, cyu = cyc;
  const int64_t widthCap = 2 * static_cast<int64_t>(camera.width);
  const int64_t heightCap = 2 * static_cast<int64_t>(camera.height);

  for (;;) {
    bool growY = true, growX = true;
    const int w = camera.undist_width, h = camera.undist_height;
    // Row 0 then the last row; a one-row image has a single border row, visited once.
    for (int v : {0, h - 1}) {
      for (int u = 0; u < w && growY; ++u) growY = MapsInside(camera, u, v, cxu, cyu, cxc, cyc);
      if (!growY || h - 1 == 0) break;
    }
    for (int u : {0, w - 1}) {
      for (int v = 0; v < h && growX; ++v) growX = MapsInside(camera, u, v, cxu, cyu, cxc, cyc);
      if (!growX || w - 1 == 0) break;
    }
    if (growX) {
      camera.undist_width += 2;
      cxu += 1.0;
    }
    if (growY) {
      camera.undist_height += 2;
      cyu += 1.0;
    }
    if (!growX && !growY) break;
    if (camera.undist_width > widthCap || camera.undist_height > heightCap) break;
  }
  camera.center_x = cxu;
  camera.center_y = cyu;
}

}  // namespace tessen
