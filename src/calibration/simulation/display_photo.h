// A photograph of any display image through one eye of a known headset, taken by the eyeball
// camera from the eye point: the capture simulator's truth (capture_simulator.h) and sensor
// (capture_rendering.h, photo_realism.h) for a picture rather than for dots.
//
// Each colour plane of the eye's half of the display image is seen through that channel's
// model: every camera pixel is the mean of 3 x 3 samples over its square, each the display
// image's value (bilinear, black beyond the display) at the display point the simulator's chain
// takes there. That point is found by running the chain forwards over a mesh of display points
// two pixels apart and inverting each of its triangles linearly. A full-white display plane
// reads spotPeak (red, green, blue) grey levels above the dark level; then the realism effects
// that belong to one photograph (blur, vignetting, ambient light, exposure, read noise, hot
// pixels, JPEG of each plane) and the sensor's dark level and noise, as in a capture. Camera
// shake and roll move bit captures against each other and have no meaning for one photograph:
// they are left out.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>

#include "calibration/simulation/capture_simulator.h"
#include "hmd/hmd_configuration.h"

namespace tessen {

struct DisplayPhotoSetup {
  CameraIntrinsics camera;  // loaded and fitted
  SimulatedEye eye;
  int W = 0, H = 0;  // one eye's display
  Eye eyeIndex = eEYE_LEFT;
  CaptureRenderOptions render;
  PhotoRealism realism;
  uint64_t seed = 1;
};

// The camera-image position (camera pixels) at which channel `channel` of display point
// (x, y) (pixel indices, y down) is seen, or false when the camera cannot see it.
bool DisplayPointToCameraImage(const DisplayPhotoSetup& setup, int channel, double x, double y, cv::Point2d& camera);

// The photograph (8-bit BGR, the camera's size) of `eyeImage`, the eye's W x H half of the
// display image (8-bit BGR).
cv::Mat RenderDisplayPhoto(const DisplayPhotoSetup& setup, const cv::Mat& eyeImage);

// The setup of /simulatephoto from its files: the parameters' eye rotation, sub-pixel offsets and
// "realism" object, the camera (loaded and fitted), and the HMD file's eye "left" or "right".
// Prints the "Reading ..." lines; false, with `error` (base/error.h), as LoadCaptureSetup.
bool LoadDisplayPhotoSetup(const std::string& paramsPath, const std::string& cameraPath, const std::string& hmdPath,
                           const std::string& eyeName, DisplayPhotoSetup& setup, std::string* error);

}  // namespace tessen
