// A capture set through the whole extraction of /calibrate: the dot pattern and the captures of
// every channel as files in a capture folder, read, black frame subtracted, thresholded,
// undistorted, labelled, decoded and matched to the pattern. Any files must give
// correspondences that name each pattern dot at most once, at its pattern position, or a
// refusal, never a crash. The camera is fixed (kCamera, 80 x 45). The input is
//   pattern JSON \0 flags threshold then blobs, each a 16-bit little-endian length and its bytes
// flags bit 0: green channel only, bit 1: "dot_brightness_threshold" "auto" (the smoothed
// captures, the bits read from each dot's brightness, the stacked positions); threshold: the
// numeric "dot_brightness_threshold" otherwise. The blobs are the
// files of ChannelCaptureNames in order, channel by channel: a blob that begins with a 0 byte is
// grey pixels (row by row, short ones padded with 0) that are written as a PNG, any other blob is
// written as it is (a PNG, or whatever the image reader makes of it). Files without a blob are
// black PNGs.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "base/path.h"
#include "calibration/camera/camera_loading.h"
#include "calibration/pattern/bit_code_images.h"
#include "calibration/pattern/dot_pattern.h"
#include "calibration/run/stage_settings.h"
#include "calibration/setup/calibration_params.h"
#include "calibration/simulation/capture_simulator.h"
#include "fuzz_support.h"

using namespace tessen;

namespace {

// The example camera scaled down 24 times, so that a few dots of the example headset land on it.
const char kCamera[] = R"({ "width": 80, "height": 45, "focal_x": 25.83, "focal_y": 25.83, "center_x": 39.89, "center_y": 22.58,
  "distort": { "type": "DISTORT_POLY3_TANGENT", "coeffs": [ -0.09, 0.02, 0.0004, -0.0003, -0.002 ] } })";

void WriteBytes(const std::string& path, const uint8_t* bytes, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file || (size && std::fwrite(bytes, 1, size, file) != size) || std::fclose(file) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

void WritePixels(const std::string& path, const CameraIntrinsics& camera, const uint8_t* pixels, size_t size) {
  cv::Mat image = cv::Mat::zeros(camera.height, camera.width, CV_8UC1);
  if (size) std::memcpy(image.data, pixels, std::min(size, image.total()));
  std::vector<uint8_t> png;
  if (!cv::imencode(".png", image, png)) fuzz::Fail("cannot encode a capture");
  WriteBytes(path, png.data(), png.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchFolder folder("captures");
  static const CameraIntrinsics camera = [] {
    const fuzz::ScratchFile file("camera.json");
    file.Write(kCamera);
    CameraIntrinsics loaded;
    std::string error;
    if (!LoadCameraIntrinsics(file.path(), loaded, &error)) fuzz::Fail("the harness's camera does not load");
    return loaded;
  }();

  const fuzz::TextAndTail input = fuzz::SplitAtNul(data, size);
  const std::string patternPath = JoinPath(folder.path(), "dot_pattern.json");
  WriteBytes(patternPath, reinterpret_cast<const uint8_t*>(input.text.data()), input.text.size());
  std::string error;
  DotPattern pattern;
  // As the calibration driver reads it.
  if (!readDotPatternJson(pattern, patternPath, &error) || !CheckDotPatternHasSize(pattern, patternPath, &error))
    return 0;
  if (pattern.dots.empty() || pattern.dots.size() > static_cast<size_t>(kMaxBitCodeDots)) return 0;

  CalibrationParams params;
  params.green_only_calibration = input.tailSize > 0 && (input.tail[0] & 1);
  params.dot_brightness_threshold_auto = input.tailSize > 0 && (input.tail[0] & 2);
  params.dot_brightness_threshold = input.tailSize > 1 ? input.tail[1] : 12;
  const uint8_t* blobs = input.tail ? input.tail + std::min<size_t>(2, input.tailSize) : nullptr;
  size_t left = input.tailSize > 2 ? input.tailSize - 2 : 0;

  const int dotCount = static_cast<int>(pattern.dots.size());
  for (int c = 0; c < kChannelCount; ++c) {
    if (params.green_only_calibration && c != kGreenChannel) continue;
    for (const std::string& name : ChannelCaptureNames(c, dotCount)) {
      const std::string path = JoinPath(folder.path(), name);
      size_t length = 0;
      if (left >= 2) {
        length = std::min<size_t>(blobs[0] | (size_t(blobs[1]) << 8), left - 2);
        blobs += 2;
        left -= 2;
      } else {
        left = 0;
      }
      if (length > 0 && blobs[0] != 0) {
        WriteBytes(path, blobs, length);
      } else {
        WritePixels(path, camera, length ? blobs + 1 : nullptr, length ? length - 1 : 0);
      }
      blobs += length;
      left -= length;
    }
  }

  CaptureExtraction extraction = ExtractionOfParams(params, camera);
  if (!extraction.ExtractCorrespondences(folder.path(), pattern, &error)) return 0;
  for (int c = 0; c < kChannelCount; ++c) {
    const ChannelCorrespondences& found = extraction.correspondences[c];
    const size_t n = found.patternIds.size();
    if (found.patternPoints.size() != n || found.imagePoints.size() != n) {
      fuzz::Fail("a channel's correspondence lists differ in length");
    }
    std::set<int> ids;
    for (size_t i = 0; i < n; ++i) {
      const int id = found.patternIds[i];
      if (id < 0 || id >= dotCount) fuzz::Fail("a correspondence names a dot the pattern doesn't have");
      if (!ids.insert(id).second) fuzz::Fail("a channel names pattern dot " + std::to_string(id) + " twice");
      if (found.patternPoints[i] != pattern.dots[static_cast<size_t>(id)]) {
        fuzz::Fail("a correspondence's pattern point is not its dot's");
      }
      const cv::Point2d& p = found.imagePoints[i];
      if (!(p.x >= 0 && p.y >= 0 && p.x <= camera.undist_width - 1 && p.y <= camera.undist_height - 1)) {
        fuzz::Fail("a centroid lies off the undistorted image");
      }
    }
  }
  return 0;
}
