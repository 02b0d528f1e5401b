// Loading the eyeball camera for calibration: read, check, and fit the undistorted image size.
#pragma once

#include <string>

#include "distortion/camera_intrinsics.h"

// Reads the camera JSON file at `path`, refuses a null camera and fits the undistorted size.
// Prints one of
//   "ERROR:  Could not read camera intrinsics ( %s ).\n"   (missing, unreadable or empty file)
//   "ERROR:  Could not parse camera intrinsics( %s ).\n"   (not JSON)
//   "ERROR:  Camera intrinsics are null.\n"                (no model, zero size or focal length...)
// and returns false; `camera` is then not to be used.
bool LoadCameraIntrinsics(const std::string& path, CameraIntrinsics& camera);

// Grows undist_width x undist_height two pixels at a time per axis while every border pixel of
// the undistorted image still maps inside the camera image (bounds inclusive, positions in
// single precision), capped just above twice the camera size; moves center_x, center_y into
// the grown image.
void FitUndistortedSize(CameraIntrinsics& camera);
