#include "distortion/camera_intrinsics.h"

#include "distortion/distortion_json.h"

namespace tessen {

void ReadCameraIntrinsics(CameraIntrinsics& camera, const JsonCursor& at) {
  if (!at.ObjectOrNull()) return;
  camera.interface = at.Member("interface").String();
  camera.width = at.Member("width").Int(0);
  camera.height = at.Member("height").Int(0);
  camera.undist_width = at.Member("undist_width").Int(0);
  camera.undist_height = at.Member("undist_height").Int(0);
  camera.focal_x = at.Member("focal_x").Number(0.0);
  camera.center_x = at.Member("center_x").Number(0.0);
  camera.focal_y = at.Member("focal_y").Number(0.0);
  camera.center_y = at.Member("center_y").Number(0.0);
  if (camera.undist_width == 0) camera.undist_width = camera.width;
  if (camera.undist_height == 0) camera.undist_height = camera.height;
  ReadDistortionModel(camera.distort, at.Member("distort"));
}

bool ReadCameraIntrinsics(CameraIntrinsics& camera, const Json::Value& value, std::string* error) {
  return ReadJsonRecord(camera, value, error, ReadCameraIntrinsics, ModelJsonRules());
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

}  // namespace tessen
