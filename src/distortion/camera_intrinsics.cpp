#include "distortion/camera_intrinsics.h"

#include "distortion/distortion_json.h"
#include "distortion/json_access.h"

bool ReadCameraIntrinsics(CameraIntrinsics& camera, const Json::Value& value, std::string* error) {
  if (!value.isNull() && !value.isObject()) {
    if (error) *error = "is not an object";
    return false;
  }
  CameraIntrinsics read = camera;
  if (!GetStringMember(value, "interface", "", &read.interface, error) ||
      !GetIntMember(value, "width", 0, &read.width, error) ||
      !GetIntMember(value, "height", 0, &read.height, error) ||
      !GetIntMember(value, "undist_width", 0, &read.undist_width, error) ||
      !GetIntMember(value, "undist_height", 0, &read.undist_height, error) ||
      !GetDoubleMember(value, "focal_x", 0.0, &read.focal_x, error) ||
      !GetDoubleMember(value, "center_x", 0.0, &read.center_x, error) ||
      !GetDoubleMember(value, "focal_y", 0.0, &read.focal_y, error) ||
      !GetDoubleMember(value, "center_y", 0.0, &read.center_y, error)) {
    return false;
  }
  if (read.undist_width == 0) read.undist_width = read.width;
  if (read.undist_height == 0) read.undist_height = read.height;

  const Json::Value distort = value.isObject() ? value.get("distort", Json::Value()) : Json::Value();
  if (!ReadDistortionModel(read.distort, distort, error)) {
    PrefixJsonError(error, JsonMemberPath("distort"));
    return false;
  }
  camera = read;
  return true;
}

Json::Value WriteCameraIntrinsics(const CameraIntrinsics& camera) {
  Json::Value value(Json::objectValue);
  value["interface"] = camera.interface;
  value["width"] = camera.width;
  value["height"] = camera.height;
  value["focal_x"] = camera.focal_x;
  value["focal_y"] = camera.focal_y;
  // The file holds the principal point of the camera image, which is centred on the
  // undistorted image; the differences are formed in double so no size can overflow them.
  value["center_x"] = camera.center_x - (static_cast<double>(camera.undist_width) - camera.width) * 0.5;
  value["center_y"] = camera.center_y - (static_cast<double>(camera.undist_height) - camera.height) * 0.5;
  value["distort"] = WriteDistortionModel(camera.distort);
  return value;
}
