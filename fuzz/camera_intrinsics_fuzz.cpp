// Camera intrinsics: any file must load or be refused with a message, never crash or run away;
// a camera that loads must give undistortion maps; and a record that reads must write and read
// back to the same JSON.
#include <json/reader.h>
#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

#include "calibration/camera/camera_loading.h"
#include "calibration/camera/undistortion.h"
#include "distortion/camera_intrinsics.h"
#include "fuzz_support.h"

using namespace tessen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchFile file("camera.json");
  file.Write(data, size);

  CameraIntrinsics loaded;
  std::string error;
  if (LoadCameraIntrinsics(file.path(), loaded, &error)) {
    // The maps of a 16 x 12 window at the centre of the undistorted image, made the camera's
    // own undistorted size (so no size warning) with the same camera-image principal point.
    CameraIntrinsics window = loaded;
    window.center_x -= (double(loaded.undist_width) - 16) * 0.5;
    window.center_y -= (double(loaded.undist_height) - 12) * 0.5;
    window.undist_width = 16;
    window.undist_height = 12;
    cv::Mat map1, map2;
    undistort_setup(window, 16, 12, map1, map2);
  }

  Json::Value value;
  Json::Reader reader;
  if (!reader.parse(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size, value, false)) {
    return 0;
  }
  CameraIntrinsics camera;
  if (!ReadCameraIntrinsics(camera, value, &error)) return 0;
  const Json::Value written = WriteCameraIntrinsics(camera);
  CameraIntrinsics again;
  if (!ReadCameraIntrinsics(again, written, &error)) fuzz::Fail("written camera intrinsics do not read: " + error);
  if (WriteCameraIntrinsics(again) != written) {
    fuzz::Fail("written camera intrinsics read back different: " + written.toStyledString());
  }
  return 0;
}
