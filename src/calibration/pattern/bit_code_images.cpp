#include "calibration/pattern/bit_code_images.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/colour_channel.h"
#include "base/error.h"
#include "base/image_file.h"
#include "base/input_limits.h"
#include "base/path.h"
#include "base/text_format.h"
#include "hmd/eye_names.h"

namespace tessen {

namespace {

constexpr double kFullFraction = 0.67;

}  // namespace

int bitCodeBits(int dotCount) {
  // Counted in integers: exact for every int, where the logarithm in double is exact only
  // because the counts are small.
  int bits = 0;
  for (unsigned n = dotCount > 0 ? static_cast<unsigned>(dotCount) : 0u; n != 0; n >>= 1) ++bits;
  return bits;
}

uint16_t bitCodeWord(int id, int bits) {
  const uint16_t code = static_cast<uint16_t>(id + 1);
  const unsigned parity = std::bitset<16>(code).count() % 2;
  return static_cast<uint16_t>(code | (parity << bits));
}

void drawDot(cv::Mat& image, double cx, double cy, float radius, double fullFraction, int channel) {
  if (!std::isfinite(cx) || !std::isfinite(cy) || !(radius >= 0)) return;
  const int sample = 2 - channel;  // samples are stored blue, green, red
  const double r = radius;
  const double reach = std::ceil(r);
  // Only offsets that can land inside the image are visited, so a huge radius costs no more
  // than the image.
  const double jFirst = std::max(-reach, std::floor(-cy) - 1.0);
  const double jLast = std::min(reach, std::ceil(image.rows - cy) + 1.0);
  const double iFirst = std::max(-reach, std::floor(-cx) - 1.0);
  const double iLast = std::min(reach, std::ceil(image.cols - cx) + 1.0);
  // A dot entirely off the image: its bounds may lie beyond the int range, so stop before
  // converting them.
  if (!(jFirst <= jLast && iFirst <= iLast)) return;
  const int jLow = static_cast<int>(jFirst);
  const int jHigh = static_cast<int>(jLast);
  const int iLow = static_cast<int>(iFirst);
  const int iHigh = static_cast<int>(iLast);
  for (int j = jLow; j <= jHigh; ++j) {
    const double row = std::floor(cy + j);
    if (!(row >= 0 && row < image.rows)) continue;
    for (int i = iLow; i <= iHigh; ++i) {
      const double column = std::floor(cx + i);
      if (!(column >= 0 && column < image.cols)) continue;
      const double delta = std::sqrt(static_cast<double>(i) * i + static_cast<double>(j) * j);
      if (delta > r) continue;
      const double t = std::clamp((r - delta) / ((1.0 - fullFraction) * r), 0.0, 1.0);
      const float value = std::nearbyint(static_cast<float>(255.0 * t));
      cv::Vec3b& pixel = image.at<cv::Vec3b>(static_cast<int>(row), static_cast<int>(column));
      pixel = cv::Vec3b(0, 0, 0);
      pixel[sample] = static_cast<uchar>(value);
    }
  }
}

std::vector<std::string> bitCodeImagePaths(const std::string& outputFolder, int dotCount) {
  const int bits = bitCodeBits(std::min(dotCount, kMaxBitCodeDots));
  std::vector<std::string> paths{JoinPath(outputFolder, kBlackImageName)};
  for (const Eye eye : {eEYE_LEFT, eEYE_RIGHT}) {
    for (int channel = 0; channel < kChannelCount; ++channel) {
      for (int bit = -1; bit <= bits; ++bit) {
        const std::string name = std::string("bb_darts_") + kChannelNames[channel] + "_" +
                                 (bit < 0 ? std::string("all") : std::to_string(bit)) + ".png";
        paths.push_back(JoinPath3(outputFolder, EyeSideName(eye), name));
      }
    }
  }
  return paths;
}

bool writeBitCodeImages(const DotPattern& pattern, const std::string& outputFolder, int W, int H, int dotDiameter,
                        std::string* error) {
  // The images are H x 2W; a zero or negative size has nothing to draw into, and a size beyond
  // the limit would take gigabytes per image.
  if (W <= 0 || H <= 0 || W > kMaxDisplaySidePixels || H > kMaxDisplaySidePixels) {
    return Fail(error, "ERROR:  Cannot draw bit code dot images of a %d x %d pattern; each side must be 1 to %d pixels.",
                W, H, kMaxDisplaySidePixels);
  }
  if (pattern.dots.size() > static_cast<size_t>(kMaxBitCodeDots)) {
    return Fail(error, "ERROR:  Cannot code %zu dots: bit code dot images hold at most %d.", pattern.dots.size(),
                kMaxBitCodeDots);
  }
  const int count = static_cast<int>(pattern.dots.size());

  const char* const eyes[2] = {EyeSideName(eEYE_LEFT), EyeSideName(eEYE_RIGHT)};
  if (!EnsureDirectory(JoinPath(outputFolder, eyes[0])) || !EnsureDirectory(JoinPath(outputFolder, eyes[1]))) {
    return Fail(error, "ERROR:  Could not write bit code dot images ( %s ).", outputFolder.c_str());
  }

  const float radius = static_cast<float>(dotDiameter | 1) * 0.5f;
  const int bits = bitCodeBits(count);
  // One image per eye and per image of the channel: "_all", then bits 0..B.
  const int imagesPerEye = bits + 2;
  std::string failures;  // one line per image not written, in the order of the files

  // The black image the black frames are photographed from: the capture set needs nothing else.
  const std::string blackPath = JoinPath(outputFolder, kBlackImageName);
  if (WriteImageFileAtomically(blackPath, cv::Mat::zeros(H, 2 * W, CV_8UC3))) {
    std::printf("Wrote the black image ( %s ).\n", blackPath.c_str());
  } else {
    failures = FormatText("ERROR:  Could not write image ( %s ).", blackPath.c_str());
  }

  for (int channel = 0; channel < kChannelCount; ++channel) {
    const std::string prefix = std::string("bb_darts_") + kChannelNames[channel] + "_";
    // Encoding the PNGs is most of the work: every image of the channel is drawn, encoded and
    // written on its own, on all cores.
    std::vector<std::string> paths(static_cast<size_t>(2 * imagesPerEye));
    std::vector<char> written(paths.size(), 0);
    cv::parallel_for_(cv::Range(0, 2 * imagesPerEye), [&](const cv::Range& range) {
      for (int task = range.start; task < range.end; ++task) {
        const int eye = task / imagesPerEye, image = task % imagesPerEye;
        const int bit = image - 1;  // -1: every dot
        const double xOffset = eye == 0 ? 0.0 : double(W);
        cv::Mat drawn = cv::Mat::zeros(H, 2 * W, CV_8UC3);
        for (int n = 0; n < count; ++n) {
          if (bit >= 0 && ((bitCodeWord(n, bits) >> bit) & 1u) == 0) continue;
          const cv::Point2d& dot = pattern.dots[static_cast<size_t>(n)];
          drawDot(drawn, xOffset + dot.x, H - dot.y, radius, kFullFraction, channel);
        }
        const std::string name = prefix + (bit < 0 ? std::string("all") : std::to_string(bit)) + ".png";
        paths[static_cast<size_t>(task)] = JoinPath3(outputFolder, eyes[eye], name);
        written[static_cast<size_t>(task)] = WriteImageFileAtomically(paths[static_cast<size_t>(task)], drawn);
      }
    });
    // An eye's line only when all its images of the channel are on disk.
    for (int eye = 0; eye < 2; ++eye) {
      bool all = true;
      for (int image = 0; image < imagesPerEye; ++image) {
        const size_t task = static_cast<size_t>(eye * imagesPerEye + image);
        if (written[task]) continue;
        all = false;
        if (!failures.empty()) failures += '\n';
        failures += FormatText("ERROR:  Could not write image ( %s ).", paths[task].c_str());
      }
      if (all) {
        std::printf("Wrote %d bit code dot images of the %s eye, %s channel ( %s ).\n", imagesPerEye, eyes[eye],
                    kChannelNames[channel], JoinPath(outputFolder, eyes[eye]).c_str());
      }
    }
  }
  if (failures.empty()) return true;
  *error = failures;
  return false;
}

}  // namespace tessen
