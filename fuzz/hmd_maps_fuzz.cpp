// The HMD files of /exportmesh and /comparehmd through the distortion-map builder: any documents
// that load must give a mesh with finite numbers and a comparison whose figures add up, or a
// refusal, never a crash. The input is
//   hmd a \0 hmd b \0 control
// control byte 0: bit 0 the eye compared (left, right), bits 1-3 and 4-6 the mesh's columns and
// rows less 2, bit 7 also draws the heat map. Without a second document, the first is compared
// with itself, which must read 0 at every compared pixel.
//
// The maps cost a few operations per display pixel, so a display larger than kMaxSide on a side
// is scaled down to kMaxSide on its longer side (the same way in both documents) to keep one
// input well under a second; the models are in normalised display coordinates, so a scaled
// display shows the same lens.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/writer.h>

#include "calibration/report/compare_hmd.h"
#include "fuzz_support.h"
#include "hmd/hmd_configuration.h"
#include "predistort/distortion_mesh.h"

using namespace tessen;

namespace {

constexpr int kMaxSide = 48;

bool Load(const fuzz::ScratchFile& file, const std::string& text, HmdConfiguration& config) {
  file.Write(text);
  std::string error;
  if (!LoadHmdConfiguration(config, file.path(), &error)) return false;
  int& W = config.device.eye_target_width_in_pixels;
  int& H = config.device.eye_target_height_in_pixels;
  const int longer = std::max(W, H);
  if (W > 0 && H > 0 && longer > kMaxSide) {
    W = std::max(1, int(int64_t(W) * kMaxSide / longer));
    H = std::max(1, int(int64_t(H) * kMaxSide / longer));
  }
  return true;
}

bool Finite(const cv::Point2d& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

void CheckMesh(const HmdConfiguration& config, int columns, int rows) {
  DistortionMesh mesh;
  std::string error;
  if (!BuildDistortionMesh(config, columns, rows, mesh, &error)) return;
  for (const EyeDistortionMesh& eye : mesh.eyes) {
    const size_t vertices = size_t(columns) * rows;
    if (eye.display.size() != vertices) fuzz::Fail("a mesh with a vertex count other than columns x rows");
    for (const std::vector<cv::Point2d>& tangents : eye.tangents) {
      if (tangents.size() != vertices) fuzz::Fail("a mesh channel with a tangent count other than its vertices'");
      for (const cv::Point2d& t : tangents) {
        if (!Finite(t)) fuzz::Fail("a mesh vertex without a finite direction, written as if it had one");
      }
    }
  }
  // What /exportmesh writes must be JSON that reads back.
  const std::string text = Json::StyledWriter().write(DistortionMeshToJson(mesh));
  Json::Value again;
  if (!Json::Reader().parse(text, again)) fuzz::Fail("the mesh document does not parse:\n" + text);
  MeasureMeshInterpolationError(config, mesh, 1);
}

void CheckComparison(const HmdConfiguration& a, const HmdConfiguration& b, bool same, Eye eye, bool heatMap) {
  HmdComparison comparison;
  std::string error;
  // Each channel's distance image is whole when it is handed over; red's and blue's are let go
  // once summarised, green's stays for the heat map.
  const auto channelDone = [&comparison](int, const ChannelDisagreement& channel) {
    if (channel.distance.rows != comparison.height || channel.distance.cols != comparison.width) {
      fuzz::Fail("a distance image of another size than the display");
    }
  };
  if (!CompareHmdEyes(a, b, eye, comparison, &error, channelDone)) return;
  const int64_t pixels = int64_t(comparison.width) * comparison.height;
  for (const ChannelDisagreement& channel : comparison.channels) {
    const DisagreementFigures& whole = channel.whole;
    if (whole.compared + whole.leftOut != pixels) fuzz::Fail("compared and left-out pixels don't add up to the display");
    // The measured area is part of the display.
    if (channel.measured.compared + channel.measured.leftOut > pixels) fuzz::Fail("a measured area beyond the display");
    for (const DisagreementFigures* figures : {&channel.whole, &channel.measured}) {
      const DisagreementFigures& f = *figures;
      if (!(f.rms >= 0 && f.max >= 0 && std::isfinite(f.max) && f.rms <= f.max * (1 + 1e-9) + 1e-12)) {
        fuzz::Fail("a channel's RMS and max are not figures of its distances");
      }
    }
    if (same && whole.max > 1e-2) {
      fuzz::Fail("a file compared with itself moves a pixel by " + std::to_string(whole.max) + " px");
    }
  }
  if (heatMap) {
    static const fuzz::ScratchFile picture("compare.png");
    if (!WriteComparisonHeatMap(comparison, eye, picture.path())) fuzz::Fail("the heat map was not written");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchFile fileA("a.json"), fileB("b.json");
  const std::vector<std::string> parts = fuzz::SplitAtNuls(data, size, 3);
  const uint8_t control = parts[2].empty() ? 0 : uint8_t(parts[2][0]);

  HmdConfiguration a;
  if (!Load(fileA, parts[0], a)) return 0;
  CheckMesh(a, 2 + ((control >> 1) & 7), 2 + ((control >> 4) & 7));

  const bool same = parts[1].empty();
  HmdConfiguration b;
  if (!same && !Load(fileB, parts[1], b)) return 0;
  CheckComparison(a, same ? a : b, same, (control & 1) ? eEYE_RIGHT : eEYE_LEFT, control & 0x80);
  return 0;
}
