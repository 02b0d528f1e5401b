// The HMD file in memory. Default-constructed, a configuration holds the values of a reset.
// (Members beyond those listed here are added by the HMD document code.)
#pragma once

#include <cstdint>
#include <string>

#include "hmd/eye_calibration.h"

enum Eye : int32_t { eEYE_LEFT = 0, eEYE_RIGHT = 1, eNUM_EYES = 2 };

struct DeviceSection {
  int32_t eye_target_width_in_pixels = 0;
  int32_t eye_target_height_in_pixels = 0;
  int32_t num_windows = 0;
  Eye first_eye = eEYE_LEFT;
  Eye last_eye = eEYE_LEFT;
  float subpixel_shift_red_in_pixels[2] = {0, 0};
  float subpixel_shift_blue_in_pixels[2] = {0, 0};
  int32_t hidden_area_mesh = 0;
  float render_target_scale = 1.4f;
};

struct HmdConfiguration {
  DeviceSection device;
  EyeCalibration eyes[2];  // eye 0 left, eye 1 right
  // ... the rest of the document's members
};

// Reads, parses and checks the HMD file. False with `errorString` set on failure.
bool LoadHmdConfiguration(HmdConfiguration& config, std::string& errorString, const std::string& path);

// True when both eyes' scan-out scaling is present (any component of `base` non-zero).
bool HasScanoutScaling(const HmdConfiguration& config);

// Fills in the Velmora headset's default scan-out scaling unless HasScanoutScaling.
void ApplyVelmoraScanoutDefaults(HmdConfiguration& config);
