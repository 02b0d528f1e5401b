/*
 * Imitates the ways a real photograph differs from an ideal render. ApplyOptics changes a float
 * scene in place, using maps that VignettingMap and AmbientLightMap build once for each image
 * size. The scene is later rounded to 8 bits, and only then do AddHotPixels and JpegRoundTrip work
 * on the byte image. Hot pixels, shakes and rolls are drawn through Uniform, whose value depends
 * only on the seed and the draw index. A set made twice from one seed is therefore identical,
 * whatever order the draws are made in.
 */
#include "calibration/simulation/photo_realism.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "calibration/simulation/capture_rendering.h"

namespace tessen {

namespace {

// Uniform in [0, 1): the top 53 bits of draw `index` of the stream keyed by `seed`.
double Uniform(uint64_t seed, uint64_t index) { return static_cast<double>(MixSeed(seed, index) >> 11) * 0x1.0p-53; }

}  // namespace

// Only blur, vignetting, ambient light and gain count here; noise, hot pixels, JPEG, shake and
// roll do not. ambientGradient is not tested on its own, because ReadPhotoRealism keeps it at 0
// whenever ambientLight is 0.
bool PhotoRealism::ChangesTheLight() const {
  return blurSigma > 0.0 || cornerBrightness != 1.0 || ambientLight > 0.0 || exposureGain != 1.0;
}

std::string PhotoRealism::Description() const {
  std::string text;
  char part[128];
  // Unused effects are skipped and the rest are joined with ", ". snprintf ignores the unused
  // second number of one-value formats, and int fields reach %g as doubles, so 300 hot pixels
  // prints "300 hot pixels".
  auto add = [&](bool used, const char* format, double a, double b = 0.0) {
    if (!used) return;
    std::snprintf(part, sizeof(part), format, a, b);
    text += (text.empty() ? "" : ", ") + std::string(part);
  };
  add(blurSigma > 0.0, "blur sigma %g px", blurSigma);
  add(cornerBrightness != 1.0, "corners at %g %%", cornerBrightness * 100.0);
  add(ambientLight > 0.0, "ambient light %g (gradient %g)", ambientLight, ambientGradient);
  add(exposureGain != 1.0, "exposure x%g", exposureGain);
  add(readNoiseSigma > 0.0, "read noise sigma %g", readNoiseSigma);
  add(hotPixels > 0, "%g hot pixels", hotPixels);
  add(jpegQuality > 0, "JPEG quality %g", jpegQuality);
  add(cameraShake > 0.0, "camera shake up to %g px", cameraShake);
  add(cameraRoll > 0.0, "camera roll up to %g degrees", cameraRoll);
  return text;
}

void ApplyOptics(cv::Mat& scene, const PhotoRealism& realism, const cv::Mat& vignetting, const cv::Mat& ambient) {
  // Float lets ambient light and gain push levels past 255; clipping happens only when the capture
  // is later rounded to 8 bits.
  CV_Assert(scene.type() == CV_32FC1);
  // Light from beyond the image's edge is not in the scene: the edge sees darkness there.
  if (realism.blurSigma > 0.0) {
    cv::GaussianBlur(scene, scene, cv::Size(), realism.blurSigma, realism.blurSigma, cv::BORDER_CONSTANT);
  }
  // Vignetting comes before ambient light, so the ambient level is not darkened towards the
  // corners; the gain then scales both.
  if (realism.cornerBrightness != 1.0) cv::multiply(scene, vignetting, scene);
  if (!ambient.empty()) scene += ambient;
  if (realism.exposureGain != 1.0) scene *= realism.exposureGain;
}

cv::Mat VignettingMap(cv::Size size, double cornerBrightness) {
  cv::Mat gain(size, CV_32FC1);
  const double cx = 0.5 * (size.width - 1), cy = 0.5 * (size.height - 1);
  // R squared is measured to a corner pixel's centre, so a corner gets 1 - fall = cornerBrightness
  // and the centre gets 1. For 320 x 240, R squared = 159.5^2 + 119.5^2 = 39720.5. The 1e-12 floor
  // keeps a 1 x 1 image from dividing by zero, and its one pixel gets gain 1.
  const double cornerSquared = std::max(cx * cx + cy * cy, 1e-12);
  const double fall = 1.0 - cornerBrightness;
  for (int y = 0; y < size.height; ++y) {
    float* row = gain.ptr<float>(y);
    for (int x = 0; x < size.width; ++x) {
      const double r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / cornerSquared;
      row[x] = static_cast<float>(1.0 - fall * r2);
    }
  }
  return gain;
}

cv::Mat AmbientLightMap(cv::Size size, const PhotoRealism& realism) {
  cv::Mat light(size, CV_32FC1);
  // The span is at least 1, so a one-column image does not divide by zero. With ambient 20,
  // gradient 30 and width 320, column 0 gets 5 and column 319 gets 35.
  const double span = std::max(size.width - 1, 1);
  for (int x = 0; x < size.width; ++x) {
    const double level = realism.ambientLight + realism.ambientGradient * (x / span - 0.5);
    light.col(x).setTo(std::max(0.0, level));
  }
  return light;
}

std::vector<HotPixel> MakeHotPixels(cv::Size size, int count, uint64_t seed) {
  const int64_t pixels = static_cast<int64_t>(size.width) * size.height;
  // Negative counts become 0, and the count is capped at a quarter of the pixels: 1000 on a 10 x 8
  // image gives 20.
  const int64_t wanted = std::min<int64_t>(std::max(count, 0), pixels / 4);
  std::vector<HotPixel> hot;
  if (wanted <= 0) return hot;
  hot.reserve(static_cast<size_t>(wanted));
  std::vector<char> taken(static_cast<size_t>(pixels), 0);
  // With at most a quarter of the pixels taken, three draws in four land on a free pixel.
  for (uint64_t draw = 0; static_cast<int64_t>(hot.size()) < wanted; ++draw) {
    // Even draw indices pick the position and odd ones the level, so each draw has its own pair.
    // The min stops a product that rounds up to `pixels` from indexing past the end. A taken
    // position is skipped and a new draw is made, which keeps the pixels distinct.
    const int64_t at = std::min<int64_t>(static_cast<int64_t>(Uniform(seed, 2 * draw) * pixels), pixels - 1);
    if (taken[static_cast<size_t>(at)]) continue;
    taken[static_cast<size_t>(at)] = 1;
    HotPixel pixel;
    // The index is row-major: 37 on a 10-wide image is (7, 3).
    pixel.position = cv::Point(static_cast<int>(at % size.width), static_cast<int>(at / size.width));
    // Levels span 64..255; the cap at 191 guards against the product rounding up to 192.
    pixel.level = static_cast<uint8_t>(64 + std::min(191.0, std::floor(Uniform(seed, 2 * draw + 1) * 192.0)));
    hot.push_back(pixel);
  }
  return hot;
}

void AddHotPixels(cv::Mat& capture, const std::vector<HotPixel>& hotPixels) {
  CV_Assert(capture.type() == CV_8UC1);
  for (const HotPixel& pixel : hotPixels) {
    uchar& value = capture.at<uchar>(pixel.position);
    // The sum is formed as an int, so saturate_cast clips at 255 instead of wrapping. Positions
    // must lie inside the capture, as MakeHotPixels gives them for the same size.
    value = cv::saturate_cast<uchar>(value + pixel.level);
  }
}

bool JpegRoundTrip(cv::Mat& capture, int quality) {
  std::vector<uchar> bytes;
  if (!cv::imencode(".jpg", capture, bytes, {cv::IMWRITE_JPEG_QUALITY, quality})) return false;
  cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_GRAYSCALE);
  // Decoding as greyscale keeps CV_8UC1. The capture is replaced only after both steps succeed, so
  // a false return leaves it untouched.
  if (decoded.empty() || decoded.size() != capture.size()) return false;
  capture = decoded;
  return true;
}

std::vector<cv::Point2d> CameraShakes(double maxShift, int count, uint64_t seed) {
  std::vector<cv::Point2d> shakes(static_cast<size_t>(std::max(count, 0)));
  // The test is negated so that a NaN maximum also gives all zeros; a negative count gives an
  // empty vector.
  if (!(maxShift > 0.0)) return shakes;
  for (size_t j = 0; j < shakes.size(); ++j) {
    // x uses draw 2j and y uses draw 2j+1; a u in [0, 1) maps to -maxShift .. maxShift.
    shakes[j] = {maxShift * (2.0 * Uniform(seed, 2 * j) - 1.0), maxShift * (2.0 * Uniform(seed, 2 * j + 1) - 1.0)};
  }
  return shakes;
}

std::vector<double> CameraRolls(double maxDegrees, int count, uint64_t seed) {
  std::vector<double> rolls(static_cast<size_t>(std::max(count, 0)), 0.0);
  if (!(maxDegrees > 0.0)) return rolls;
  // Roll j comes from draw j alone: u = 0.75 with maxDegrees 3 gives 1.5 degrees.
  for (size_t j = 0; j < rolls.size(); ++j) rolls[j] = maxDegrees * (2.0 * Uniform(seed, j) - 1.0);
  return rolls;
}

}  // namespace tessen
