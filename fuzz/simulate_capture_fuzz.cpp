// The files of /simulatecapture (calibration parameters, dot pattern, camera intrinsics, HMD
// file) through the capture simulator: any files must give a capture set that matches the
// camera and the pattern, or a refusal, never a crash. The input is
//   params \0 pattern \0 camera \0 hmd \0 control
// with control byte 0 choosing the eye (even left, odd right; 'x' an eye name that is refused)
// and bytes 1-4 the seed (little-endian).
//
// The simulator renders one image per capture of the camera's size, so a run costs the camera's
// pixels times the captures plus the dots; setups beyond kMaxCameraPixels or kMaxDots are
// loaded but not rendered, to keep one input well under a second.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "calibration/capture/dot_extraction.h"
#include "calibration/simulation/capture_simulator.h"
#include "fuzz_support.h"

using namespace tessen;

namespace {

constexpr long long kMaxCameraPixels = 96 * 96;
constexpr int kMaxDots = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchFile params("params.json"), pattern("pattern.json"), camera("camera.json"),
      hmd("hmd.json");
  const std::vector<std::string> parts = fuzz::SplitAtNuls(data, size, 5);
  params.Write(parts[0]);
  pattern.Write(parts[1]);
  camera.Write(parts[2]);
  hmd.Write(parts[3]);
  const std::string& control = parts[4];
  const char eyeByte = control.empty() ? 0 : control[0];
  const std::string eyeName = eyeByte == 'x' ? "centre" : (eyeByte & 1) ? "right" : "left";
  uint64_t seed = 0;
  for (size_t i = 1; i < 5 && i < control.size(); ++i) seed |= uint64_t(uint8_t(control[i])) << (8 * (i - 1));

  CaptureSetup setup;
  std::string error;
  if (!LoadCaptureSetup(params.path(), pattern.path(), camera.path(), hmd.path(), eyeName, setup, &error)) return 0;
  setup.seed = seed;
  const CameraIntrinsics& cam = setup.camera;
  const int dotCount = static_cast<int>(setup.pattern.dots.size());
  if (static_cast<long long>(cam.width) * cam.height > kMaxCameraPixels || dotCount > kMaxDots) return 0;

  const std::array<ChannelTruth, 3> truth = ComputeCaptureTruth(setup);
  for (int c = 0; c < 3; ++c) {
    const ChannelTruth& channel = truth[static_cast<size_t>(c)];
    if (channel.dots.size() != setup.pattern.dots.size()) fuzz::Fail("the truth has a dot count other than the pattern's");
    int drawn = 0, visible = 0;
    for (const SimulatedDot& dot : channel.dots) {
      if (dot.visible && !dot.drawn) fuzz::Fail("a visible dot is not drawn");
      if (dot.drawn && !(dot.rendered.x >= -0.5 && dot.rendered.x < cam.width - 0.5 && dot.rendered.y >= -0.5 &&
                         dot.rendered.y < cam.height - 0.5)) {
        fuzz::Fail("a drawn dot's centre is off the camera image");
      }
      drawn += dot.drawn;
      visible += dot.visible;
    }
    if (drawn != channel.drawnCount || visible != channel.visibleCount) fuzz::Fail("the truth's counts disagree with its dots");
  }
  // The captures of every channel the run writes.
  for (int c = 0; c < 3; ++c) {
    if (setup.greenOnly && c != 1) continue;
    const std::vector<cv::Mat> captures = RenderChannelCaptures(setup, truth[static_cast<size_t>(c)], c);
    if (captures.size() != ChannelCaptureNames(c, dotCount).size()) fuzz::Fail("a capture count other than the names'");
    for (const cv::Mat& capture : captures) {
      if (capture.type() != CV_8UC1 || capture.cols != cam.width || capture.rows != cam.height) {
        fuzz::Fail("a capture that is not 8-bit grey of the camera's size");
      }
    }
  }
  return 0;
}
