// How real photographs taken through a headset lens differ from the capture renderer's ideal
// ones, and the effects that imitate them. A capture is made in the order light takes:
//
//   scene (the lit spots) -> camera roll and shake (bit captures only) -> lens blur -> vignetting
//   -> ambient light (dot captures only) -> exposure gain -> + the sensor's dark level
//   -> read noise -> rounding and clipping to 0..255 -> hot pixels -> JPEG round trip
//
// so the dark level, the fixed-pattern offsets and the hot pixels belong to the sensor and are
// the same in every capture of a set (the black frame removes them), while ambient light reaches
// only the captures in which the display is lit and is left in after the black frame is
// subtracted. The defaults mean "none": a set made with them is byte for byte the ideal one.
#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace tessen {

struct PhotoRealism {
  // Lens blur: standard deviation of a Gaussian point-spread function, camera pixels (0 to 20).
  double blurSigma = 0.0;
  // Vignetting: brightness at the image's corner pixels relative to its centre (0.05 to 1). The
  // gain falls with the square of the distance r from the centre: 1 - (1 - corner) (r / R)^2,
  // R the distance of a corner pixel's centre.
  double cornerBrightness = 1.0;
  // Ambient light in the dot captures, grey levels before the exposure gain (0 to 255): a
  // level at the image's centre column that changes by `ambientGradient` from the left column
  // to the right one, ambientLight + ambientGradient (x / (width - 1) - 1/2), never below 0
  // (|ambientGradient| at most 2 ambientLight).
  double ambientLight = 0.0;
  double ambientGradient = 0.0;
  // Exposure: the light (spots and ambient) is multiplied by this (0.01 to 100); the result is
  // clipped at 255.
  double exposureGain = 1.0;
  // Read noise, grey levels (0 to 50), drawn afresh for every pixel of every capture; it adds in
  // quadrature to the renderer's own noise (CaptureRenderOptions::noiseSigma).
  double readNoiseSigma = 0.0;
  // Hot pixels: this many distinct pixels (0 to 100,000; at most a quarter of the camera's
  // pixels) each add a level of their own, 64 to 255 grey levels, to every capture of the set,
  // black frames included, saturating at 255; the same pixels and levels in every channel.
  int hotPixels = 0;
  // JPEG quality (1 to 100) of a lossy round trip every capture takes before it is written;
  // 0 writes the captures losslessly.
  int jpegQuality = 0;
  // Camera shake: each bit capture is taken with the camera shifted by its own random amount,
  // uniform in -cameraShake .. cameraShake camera pixels in x and in y (0 to 5). The black frame
  // and the all-dots capture are the unshifted reference.
  double cameraShake = 0.0;
  // Camera roll: each bit capture is also turned by its own random angle, uniform in
  // -cameraRoll .. cameraRoll degrees (0 to 5), about the camera image's principal point (the
  // camera turned about its optical axis) before it is shifted. The black frame and the
  // all-dots capture are not turned.
  double cameraRoll = 0.0;

  // Blur, vignetting, ambient light or gain other than none: the spots must be lit and shaped
  // apart from the sensor's dark level.
  bool ChangesTheLight() const;
  // The effects in use, for the console: "blur sigma 3 px, corners at 40 %, JPEG quality 70";
  // empty when there are none.
  std::string Description() const;
};

// The light reaching the sensor from `scene` (CV_32FC1, grey levels of the lit spots alone),
// changed in place: blurred, vignetted, with `ambient` added when it is not empty (a map from
// AmbientLightMap), times the exposure gain. `vignetting` is VignettingMap's for the scene's size.
void ApplyOptics(cv::Mat& scene, const PhotoRealism& realism, const cv::Mat& vignetting, const cv::Mat& ambient);

// The vignetting gain of every pixel (CV_32FC1, `size`).
cv::Mat VignettingMap(cv::Size size, double cornerBrightness);

// The ambient light of every pixel (CV_32FC1, `size`), before the exposure gain.
cv::Mat AmbientLightMap(cv::Size size, const PhotoRealism& realism);

struct HotPixel {
  cv::Point position;
  uint8_t level = 0;
};

// `count` distinct hot pixels (fewer when that is more than a quarter of the image) with
// positions and levels drawn from `seed`.
std::vector<HotPixel> MakeHotPixels(cv::Size size, int count, uint64_t seed);

// Adds each hot pixel's level to an 8-bit capture, saturating at 255.
void AddHotPixels(cv::Mat& capture, const std::vector<HotPixel>& hotPixels);

// Encodes an 8-bit grey capture as JPEG of `quality` and decodes it again in place. False when
// the image library cannot encode or decode it (the capture is then left as it was).
bool JpegRoundTrip(cv::Mat& capture, int quality);

// The shift of each of `count` bit captures, each coordinate uniform in -maxShift .. maxShift,
// drawn from `seed`; all (0, 0) when maxShift is 0.
std::vector<cv::Point2d> CameraShakes(double maxShift, int count, uint64_t seed);

// The roll of each of `count` bit captures, degrees, uniform in -maxDegrees .. maxDegrees,
// drawn from `seed`; all 0 when maxDegrees is 0.
std::vector<double> CameraRolls(double maxDegrees, int count, uint64_t seed);

}  // namespace tessen
