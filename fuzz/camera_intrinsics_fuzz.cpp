// Camera intrinsics: any JSON must read or be refused with a message, and a record that reads
// must write and read back to the same JSON.
#include <json/reader.h>
#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "distortion/camera_intrinsics.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json::Value value;
  Json::Reader reader;
  if (!reader.parse(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size, value, false)) {
    return 0;
  }
  CameraIntrinsics camera;
  std::string error;
  if (!ReadCameraIntrinsics(camera, value, &error)) return 0;

  const Json::Value written = WriteCameraIntrinsics(camera);
  CameraIntrinsics again;
  if (!ReadCameraIntrinsics(again, written, &error)) fuzz::Fail("written camera intrinsics do not read: " + error);
  if (WriteCameraIntrinsics(again) != written) {
    fuzz::Fail("written camera intrinsics read back different: " + written.toStyledString());
  }
  return 0;
}
