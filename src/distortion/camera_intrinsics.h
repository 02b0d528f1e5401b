// A pinhole camera with lens distortion, and its JSON object form.
// (Loading with validation, the undistorted-size fit and undistortion live in calibration/.)
#pragma once

#include <cstdint>
#include <string>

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
};

// Fills `camera` from a JSON object (or null); absent keys take their defaults, an undist
// size of 0 becomes the camera size, "distort" is read with ReadDistortionModel and clampR2
// is left as it was. Returns false, with `error` naming the key ("\"width\" is not an
// integer"; "is not an object" for the value itself, see JsonCursor::FailInside), for a member of
// the wrong JSON type, leaving `camera` unchanged; never throws.
bool ReadCameraIntrinsics(CameraIntrinsics& camera, const Json::Value& value, std::string* error = nullptr);
// The same at a place in a larger document read with ModelJsonRules: a problem is recorded in
// the cursor's errors, and `camera` may then be partly read.
void ReadCameraIntrinsics(CameraIntrinsics& camera, const JsonCursor& at);

// The JSON object: principal point converted to camera-image coordinates, no undist size.
Json::Value WriteCameraIntrinsics(const CameraIntrinsics& camera);

}  // namespace tessen
