/*
 * Reads and writes camera intrinsics as JSON. The cursor reader fills a CameraIntrinsics,
 * defaulting absent sizes and numbers to zero and the undistorted size to the camera size. It also
 * reads the distortion model and an optional 9 x 9 covariance. The Json::Value overload runs that
 * reader through ReadJsonRecord with the model rules. The writer shifts the principal point by
 * half the size difference and writes the covariance with its parameter names only when it holds
 * 81 values.
 */
#include "distortion/camera_intrinsics.h"

#include <cmath>

#include "base/json_cursor.h"
#include "distortion/distortion_json.h"

namespace tessen {

// The rows and columns of the covariance matrix, in order; WriteCameraIntrinsics writes these as
// "parameters".
const char* const kCameraCovarianceNames[kCameraCovarianceSize] = {"focal_x", "focal_y", "center_x", "center_y",
                                                                    "c0",      "c1",      "c2",       "c3",
                                                                    "c4"};

namespace {

// The matrix of "intrinsics_covariance", or nothing when it is not 9 x 9 finite numbers.
std::vector<double> ReadCovariance(const Json::Value& member) {
  // Any malformed part returns an empty vector, which also discards the rows already collected.
  std::vector<double> values;
  if (!member.isObject()) return values;
  const Json::Value& matrix = member["matrix"];
  if (!matrix.isArray() || matrix.size() != kCameraCovarianceSize) return values;
  for (const Json::Value& row : matrix) {
    if (!row.isArray() || row.size() != kCameraCovarianceSize) return {};
    for (const Json::Value& v : row) {
      if (!v.isNumeric() || !std::isfinite(v.asDouble())) return {};
      values.push_back(v.asDouble());
    }
  }
  return values;
}

}  // namespace

void ReadCameraIntrinsics(CameraIntrinsics& camera, const JsonCursor& at) {
  // When the cursor does not take the value as an object, the camera is left unchanged.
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
  // A zero or absent undistorted size becomes the camera size, which makes the principal-point
  // shift in WriteCameraIntrinsics zero.
  if (camera.undist_width == 0) camera.undist_width = camera.width;
  if (camera.undist_height == 0) camera.undist_height = camera.height;
  ReadDistortionModel(camera.distort, at.Member("distort"));
  // A covariance that is not 9 x 9 finite numbers leaves the vector empty, so
  // WriteCameraIntrinsics omits the member.
  camera.covariance = ReadCovariance(at.Member("intrinsics_covariance").value());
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
  // The product is formed in size_t, and any other length, such as the empty vector from a
  // rejected covariance, writes no covariance.
  if (camera.covariance.size() == size_t(kCameraCovarianceSize) * kCameraCovarianceSize) {
    Json::Value names(Json::arrayValue), matrix(Json::arrayValue);
    for (const char* name : kCameraCovarianceNames) names.append(name);
    for (int r = 0; r < kCameraCovarianceSize; ++r) {
      Json::Value row(Json::arrayValue);
      for (int c = 0; c < kCameraCovarianceSize; ++c) row.append(camera.covariance[size_t(r) * kCameraCovarianceSize + c]);
      matrix.append(row);
    }
    value["intrinsics_covariance"]["parameters"] = names;
    value["intrinsics_covariance"]["matrix"] = matrix;
  }
  return value;
}

}  // namespace tessen
