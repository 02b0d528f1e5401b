/*
 * Loads a camera's intrinsics from a JSON file, rejects a camera whose model, size, focal length
 * or principal point is missing or zero, and then sizes the undistorted image.
 * LoadCameraIntrinsics parses into a local copy, checks it with IsNullCamera and runs
 * FitUndistortedSize on it before writing the caller's camera, so any failure leaves that camera
 * as it was. FitUndistortedSize grows the undistorted image while MapsInside reports that every
 * border pixel still lands inside the camera image.
 */
#include "calibration/camera_loading.h"

#include <json/json.h>

#include <cmath>
#include <cstdio>

#include "base/file_io.h"
#include "distortion/poly_distorter.h"

namespace {

// A value that is not a number counts as zero.
bool IsZero(double value) { return !(value != 0.0) || std::isnan(value); }

// A camera counts as null when it has no distortion model, a two-term polynomial-tangent model
// whose centre and coefficients are all exactly zero, a zero width or height, or a focal length or
// principal-point coordinate that IsZero accepts.
bool IsNullCamera(const CameraIntrinsics& camera) {
  const DistortionModel& d = camera.distort;
  if (d.type == DISTORT_NONE) return true;
  if (d.type == DISTORT_POLY2_TANGENT) {
    bool allZero = d.center_x == 0.0 && d.center_y == 0.0;
    for (double c : d.coeffs) allZero = allZero && c == 0.0;
    if (allZero) return true;
  }
  if (camera.width == 0 || camera.height == 0) return true;
  return IsZero(camera.focal_x) || IsZero(camera.center_x) || IsZero(camera.focal_y) || IsZero(camera.center_y);
}

// Whether the undistorted pixel (u, v) lands inside the camera image (bounds inclusive), with
// the camera pixel rounded to single precision.
bool MapsInside(const CameraIntrinsics& camera, double u, double v, double cxu, double cyu, double cxc, double cyc) {
  // Normalizes about the undistorted centre (cxu, cyu), distorts, and returns to pixels about the
  // camera-image centre (cxc, cyc); both steps use the same focal lengths.
  double x = (u - cxu) / camera.focal_x;
  double y = (v - cyu) / camera.focal_y;
  ApplyDistortion(camera.distort, x, y);
  const float column = static_cast<float>(x * camera.focal_x + cxc);
  const float row = static_cast<float>(y * camera.focal_y + cyc);
  return !(column < 0.0f || column > static_cast<float>(camera.width) || row < 0.0f ||
           row > static_cast<float>(camera.height));
}

}  // namespace

bool LoadCameraIntrinsics(const std::string& path, CameraIntrinsics& camera) {
  const std::string text = ReadWholeFile(path);
  if (text.empty()) {
    std::printf("ERROR:  Could not read camera intrinsics ( %s ).\n", path.c_str());
    return false;
  }
  Json::Value root;
  Json::Reader reader;
  CameraIntrinsics read;
  std::string problem;
  if (!reader.parse(text, root) || !ReadCameraIntrinsics(read, root, &problem)) {
    std::printf("ERROR:  Could not parse camera intrinsics( %s ).\n", path.c_str());
    if (!problem.empty()) std::printf("ERROR:  %s.\n", problem.c_str());
    return false;
  }
  if (IsNullCamera(read)) {
    std::printf("ERROR:  Camera intrinsics are null.\n");
    return false;
  }
  FitUndistortedSize(read);
  camera = read;
  return true;
}

// Each round tests the top and bottom rows for the height and the left and right columns for the
// width. An axis whose whole border maps inside grows by 2 pixels and its centre by 1. The loop
// stops when neither axis grows, or after a step takes either size past twice the camera's; for
// width 640 that means at most 1282.
void FitUndistortedSize(CameraIntrinsics& camera) {
  // The camera-image principal point stays fixed for the whole fit.
  if (camera.undist_width != camera.width) camera.center_x -= (camera.undist_width - camera.width) * 0.5;
  // The height is recentred only when a previous undistorted height is set: with undist_height 500
  // and height 480, center_y drops by 10.
  if (camera.undist_height != 0 && camera.undist_height != camera.height) {
    camera.center_y -= (camera.undist_height - camera.height) * 0.5;
  }
  const double cxc = camera.center_x, cyc = camera.center_y;
  camera.undist_width = camera.width;
  camera.undist_height = camera.height;
  double cxu = cxc, cyu = cyc;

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
    if (camera.undist_width > 2 * camera.width || camera.undist_height > 2 * camera.height) break;
  }
  // Each growth step moves a centre by 1, so the stored centre sits half the growth away from the
  // camera-image centre.
  camera.center_x = cxu;
  camera.center_y = cyu;
}
