// A pinhole camera with lens distortion, and its JSON object form.
// (Loading with validation, the undistorted-size fit and undistortion live in calibration/.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "distortion/distortion_model.h"

namespace tessen {

class JsonCursor;

struct CameraIntrinsics {
  std::string interface;
  int32_t width = 0;
  int32_t height = 0;
  int32_t undist_width = 0;
  int32_t undist_height = 0;
  double focal_x = 0.0;
  double focal_y = 0.0;
  double center_x = 0.0;  // principal point, undistorted-image coordinates
  double center_y = 0.0;
  DistortionModel distort;
  // The covariance of the fitted intrinsics, kCameraCovarianceSize x kCameraCovarianceSize
  // row-major over focal_x, focal_y, center_x, center_y and the lens coefficients c0..c4 (pixels
  // and their squares for the first four), as /calibratecamera estimates it; empty when the file
  // holds none. Only the calibration's uncertainty uses it; every reader keeps it.
  std::vector<double> covariance;
};

constexpr int kCameraCovarianceSize = 9;
// The parameters' names in the file's "intrinsics_covariance", in order.
extern const char* const kCameraCovarianceNames[kCameraCovarianceSize];

// Fills `camera` from a JSON object (or null); absent keys take their defaults, an undist
// size of 0 becomes the camera size, "distort" is read with ReadDistortionModel and clampR2
// is left as it was. Returns false, with `error` naming the key ("\"width\" is not an
// integer"; "is not an object" for the value itself, see JsonCursor::FailInside), for a member of
// the wrong JSON type, leaving `camera` unchanged; never throws.
bool ReadCameraIntrinsics(CameraIntrinsics& camera, const Json::Value& value, std::string* error = nullptr);
// The same at a place in a larger document read with ModelJsonRules: a problem is recorded in
// the cursor's errors, and `camera` may then be partly read.
void ReadCameraIntrinsics(CameraIntrinsics& camera, const JsonCursor& at);

// "intrinsics_covariance" (optional): {"parameters": [the names above], "matrix": [9 rows of 9
// numbers]}. A matrix of another shape or with a value that is not a finite number is left out
// (covariance empty): nothing else depends on it.
//
// The JSON object: principal point converted to camera-image coordinates, no undist size, and
// "intrinsics_covariance" when the covariance is set.
Json::Value WriteCameraIntrinsics(const CameraIntrinsics& camera);

}  // namespace tessen
