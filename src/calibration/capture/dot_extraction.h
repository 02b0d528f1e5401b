// Dot extraction: from the photographs of one colour channel to dot centroids in the
// undistorted camera image.
//
// A channel's capture set, in the capture folder:
//   blackframe_<c>.png     the display dark
//   darts_<c>_all.png      every pattern dot lit
//   darts_<c>_<j>.png      j = 0 .. K-1: the dots whose code word has bit j set,
// with K = floor(log2 N) + 2 for a pattern of N dots (the code bits plus the parity bit).
// CaptureExtraction::ExtractCorrespondences (defined in dot_extraction.cpp) runs, for every
// channel, one of two pipelines: a fixed threshold (dot_threshold.h) cuts single pixels, and the
// IDs are decoded from the spots of the bit captures (dot_decoding.h); "auto" cuts the captures
// smoothed over a dot's size (dot_matched_filter.h), reads the IDs from each found dot's
// brightness (dot_bit_reading.h) and takes its position from the captures that light it
// (stacked_dot_centroids.h). Then the decoded dots are paired with the pattern and checked
// (id_consistency_check.h), and the channel ends with the summary of the warning lines left
// unprinted (extraction_warning.h). The tuning of all of it is the extraction's ExtractionSettings.
#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "base/colour_channel.h"
#include "calibration/capture/extraction_results.h"
#include "distortion/camera_intrinsics.h"
#include "calibration/setup/extraction_settings.h"

namespace tessen {

struct DotPattern;

// One eye's dot extraction: what it is set to, and what it found in each colour channel. The
// /calibrate run fills the settings from the calibration parameters; the fit takes the
// correspondences, the report the counts.
struct CaptureExtraction {
  CameraIntrinsics camera;  // loaded and with its undistorted size fitted
  int32_t dotBrightnessThreshold = 0;       // "dot_brightness_threshold"
  bool dotBrightnessThresholdAuto = false;  // chosen per channel from the captures instead
  bool greenOnly = false;                   // "green_only_calibration": green read, copied to red and blue
  ExtractionSettings extraction;            // "extraction": the extraction's and ID check's tuning
  ChannelCorrespondences correspondences[kChannelCount];
  ExtractionCounts extractionCounts[kChannelCount];

  // Reads the capture set in `captureDir` and refills the three channels' correspondences and
  // counts. False, with `error` (base/error.h) such as "ERROR:  Could not read input image
  // ( %s ).", when a capture can't be read (the second line says which files, in which format,
  // the folder must hold) or the pattern or camera can't be decoded, and "ERROR:  No dot
  // correspondences to solve the <c> channel with." with the reason when no pixel of a channel's
  // all-dots capture rises above its threshold.
  bool ExtractCorrespondences(const std::string& captureDir, const DotPattern& pattern, std::string* error);
};

// One labelled pixel of a dot candidate.
struct PixelSample {
  uint16_t x;         // column in the prepared image
  uint16_t y;         // row
  uint16_t value;     // the prepared image's grey value there
  uint16_t reserved;  // always 0
};

// Dot centroids in undistorted camera pixels (x the column, y the row, integers at pixel
// centres), in the order the connected-component labelling numbers the components.
using DotList = std::vector<cv::Point2d>;

// Pixel coordinates and component labels are 16-bit: larger images are refused.
constexpr int kMaxDotImageExtent = 65535;
constexpr int kMaxDotComponents = 65535;

// K = bitCodeBits(N) + 1 = floor(log2 N) + 2, the number of bit captures for a pattern of
// N >= 1 dots: one per code bit and one for the parity bit.
int BitCaptureCount(int dotCount);

// (capture - dark) saturated to 0..255, pixels not above `threshold` set to 0, then undistorted
// through the maps (bilinear; pixels from outside the camera image are 0). Both captures are
// 8-bit grey of the same size; the result has the maps' size.
cv::Mat PrepareDotImage(const cv::Mat& capture, const cv::Mat& dark, int threshold, const cv::Mat& map1,
                        const cv::Mat& map2);

// Prints "image dot extraction:\n", then finds the dots of each 8-bit prepared image: the
// 8-connected components of its pixels of value 2 or more, each with at least `minDotPixels`
// pixels ("min_dot_pixels"), at their value-weighted centroid
//   x = sum(value * column) / sum(value),  y = sum(value * row) / sum(value).
// In the first image (the all-dots capture) a component with a pixel on the image border is
// dropped too. Each dropped component gets its warning (WarnDroppedDot: capped per kind when
// `counts` is given):
//   "WARNING:  Dot dropped due to too few pixels.\n"
//   "WARNING:  Dot dropped: cut by the image edge ( %d, %d ).\n"  (first border pixel, raster order)
// `dotLists` gets one list per image, in order. The images are released as they are used.
// An image wider or higher than kMaxDotImageExtent, or holding more than kMaxDotComponents
// components, is refused: false, with `error` (base/error.h) saying why. `counts`, when not
// null, gets the dropped components added and the all-dots capture's dots as baseDots.
bool ExtractImageDots(std::vector<cv::Mat> images, std::vector<DotList>& dotLists, ExtractionCounts* counts,
                      std::string* error, int minDotPixels = ExtractionSettings().minDotPixels);

// The dots of one prepared image as ExtractImageDots finds them, without its first line;
// `isBaseImage` for the all-dots capture (its border rule, and counts->baseDots).
bool ExtractDotsOfImage(const cv::Mat& image, bool isBaseImage, DotList& dots, ExtractionCounts* counts,
                        std::string* error, int minDotPixels = ExtractionSettings().minDotPixels);

}  // namespace tessen
