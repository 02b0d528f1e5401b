// One eye's display calibration record and its scan-out scaling rectangles.
#pragma once

#include <cstdint>
#include <string>

#include "base/matrix.h"
#include "distortion/distortion_model.h"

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
};
