// Rendering of simulated eyeball-camera photographs: Gaussian light spots over a sensor's dark
// level, with fixed-pattern offsets and per-capture noise, rounded to 8-bit grey.
//
// Every random number comes from a counter-based stream keyed by the caller's seed, so an image
// depends only on its inputs and key, never on thread scheduling: the same seed gives the same
// bytes on every run.
#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <cstdint>
#include <vector>

namespace tessen {

// The look of a simulated capture set. The defaults are tuned so that extraction with a
// "dot_brightness_threshold" from 8 to 60 finds every spot: the noise is drawn from 4096
// quantiles of the normal law (|z| <= 3.66), so after the dark frame is subtracted it stays at or
// below 2 * 3.66 * noiseSigma + 1 = 6 grey levels, and even the dimmest channel's spot keeps
// more than 6 pixels above threshold + 10.
struct CaptureRenderOptions {
  // Standard deviation of a spot's Gaussian, camera pixels.
  double spotSigma = 1.5;
  // Amplitude of the continuous Gaussian above the dark level, grey levels, per channel (red,
  // green, blue): the camera sees the display's channels with different brightness.
  double spotPeak[3] = {170.0, 220.0, 140.0};
  // Mean grey level of the sensor in the dark.
  double darkLevel = 10.0;
  // Standard deviation of each pixel's fixed offset from the dark level: the same in every
  // capture of a set, so subtracting the dark frame removes it.
  double fixedPatternSigma = 1.5;
  // Standard deviation of the noise drawn afresh for every pixel of every capture.
  double noiseSigma = 0.7;
};

// One light spot: its centre in camera-image pixels (integers at pixel centres), its amplitude
// in grey levels and its standard deviation in pixels.
struct CaptureSpot {
  cv::Point2d position;
  double peak = 0.0;
  double sigma = 1.0;
};

// Mixes two 64-bit values into one well-spread key (splitmix64 finaliser of a ^ rotated b).
uint64_t MixSeed(uint64_t a, uint64_t b);

// The sensor's dark image (CV_32FC1, height x width): darkLevel plus each pixel's fixed offset,
// drawn from `seed`.
cv::Mat MakeDarkLevel(int width, int height, const CaptureRenderOptions& options, uint64_t seed);

// Adds the spots' light to `light` (CV_32FC1). A spot adds peak * 2 pi sigma^2 times the
// Gaussian's integral over each pixel's square within ceil(4 sigma) pixels of its centre (the
// rest of its light is below a hundredth of a grey level); spots partly outside the image are
// cut at its edges.
void AddSpots(cv::Mat& light, const std::vector<CaptureSpot>& spots);

// The sensor's reading of `light` (CV_32FC1, grey levels): noise of standard deviation
// `noiseSigma` drawn from `noiseSeed` added, rounded to nearest (ties to even) and clamped to
// 0..255 (CV_8UC1).
cv::Mat ReadOutSensor(const cv::Mat& light, double noiseSigma, uint64_t noiseSeed);

// One capture (CV_8UC1, the dark image's size): the sensor's reading (ReadOutSensor) of the dark
// image with the spots added (AddSpots).
cv::Mat RenderCapture(const cv::Mat& darkLevel, const std::vector<CaptureSpot>& spots, double noiseSigma,
                      uint64_t noiseSeed);

}  // namespace tessen
