// Loading the eyeball camera for calibration: read, check, and fit the undistorted image size.
#pragma once

#include <string>

#include "base/input_limits.h"
#include "distortion/camera_intrinsics.h"

namespace tessen {

// The largest camera image side (input_limits.h): refused before the undistorted size is fitted,
// so that no map or capture of an absurd camera is ever made or decoded.
constexpr int kMaxCameraImageSide = kMaxImageSidePixels;

// Reads the camera JSON file at `path`, refuses a null camera and fits the undistorted size.
// False, with `error` (base/error.h) one of
//   "ERROR:  Could not read camera intrinsics ( %s )."   (missing, unreadable or empty file),
//       with a second line "    <why>" in ReadWholeFile's words (e.g. "it does not exist",
//       "it is a folder", "it is empty")
//   "ERROR:  Could not parse camera intrinsics( %s )."   with a second line "ERROR:  <problem>.":
//       "the file is not JSON", or the member at fault as the record reader names it
//   "ERROR:  Camera intrinsics are null."
//       (type DISTORT_NONE; DISTORT_POLY2_TANGENT with all coefficients and centre zero; width or
//       height not positive; focal_x, focal_y, center_x or center_y zero or not finite)
// or, for a side above kMaxCameraImageSide, a line saying the camera image is too large, for a
// focal length outside kMinCameraFocal..kMaxCameraFocal a line naming it and the range, and,
// after the fit, for a lens model that is not finite and strictly increasing out to the fitted
// undistorted image's corner (CheckRadialProfile over UndistortedCornerRadius) a line saying
// where it fails; `camera` is then not to be used. Never throws, whatever the file holds.
bool LoadCameraIntrinsics(const std::string& path, CameraIntrinsics& camera, std::string* error);

// The checks and the fit of LoadCameraIntrinsics after the file has been read into `camera`
// (`path` only names it in the messages): refuses what the loader refuses, with the same
// messages, and otherwise fits the undistorted size in place. A camera record about to be written
// passes through here first, so that no file is written that the loader would refuse.
bool CheckAndFitCameraIntrinsics(CameraIntrinsics& camera, const std::string& path, std::string* error);

// Focal lengths, in pixels, of a camera that can photograph a display through a lens: below 1 a
// pixel spans more than 90 degrees, above 1e6 the whole image less than 2 degrees.
constexpr double kMinCameraFocal = 1.0;
constexpr double kMaxCameraFocal = 1e6;

// The farthest corner of the undistorted image from its principal point, in normalised camera
// coordinates ((u - center_x) / focal_x, (v - center_y) / focal_y).
double UndistortedCornerRadius(const CameraIntrinsics& camera);

// Grows undist_width x undist_height two pixels at a time per axis while every border pixel of
// the undistorted image still maps inside the camera image (bounds inclusive, positions in
// single precision; a position that is not a number is outside), capped just above twice the
// camera size; moves center_x, center_y into the grown image. Steps:
//   1. principal point to camera-image coordinates: center -= (undist size - size) / 2
//      (for y only when undist_height is not 0); this point (cxc, cyc) stays fixed;
//   2. undist size = camera size, running principal point (cxu, cyu) = (cxc, cyc);
//   3. each pass tests rows 0 and h-1 (every column), then columns 0 and w-1 (every row):
//      camera pixel = distort((u - cxu) / fx, (v - cyu) / fy) * f + (cxc, cyc) must lie in
//      [0, width] x [0, height]; the first point outside stops that axis's growth for this pass;
//      a growing axis gains 2 pixels and its running principal point 1;
//   4. stop when neither axis grew or a side exceeds twice the camera's.
// A one-pixel-high (wide) image has a single border row (column), visited once.
void FitUndistortedSize(CameraIntrinsics& camera);

}  // namespace tessen
