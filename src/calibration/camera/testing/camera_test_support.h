// Cameras for the tests of loading, undistortion and the camera tools.
#pragma once

#include "distortion/camera_intrinsics.h"

namespace tessen {

// A width x height camera, its undistorted size equal to its own (not fitted), with focal
// lengths (fx, fy), principal point (cx, cy) and a distortion of `type` with all coefficients 0.
inline CameraIntrinsics TestCamera(int width, int height, double fx, double fy, double cx, double cy,
                                   Distortion_Type type) {
  CameraIntrinsics camera;
  camera.width = camera.undist_width = width;
  camera.height = camera.undist_height = height;
  camera.focal_x = fx;
  camera.focal_y = fy;
  camera.center_x = cx;
  camera.center_y = cy;
  camera.distort.type = type;
  return camera;
}

}  // namespace tessen
