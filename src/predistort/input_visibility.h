// Whether a /predistort map shows its input as a picture.
#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "predistort/distortion_map.h"

namespace tessen {

// How much of its input a map shows.
struct MapCoverage {
  long long outputPixels = 0;  // map elements whose position falls on an input pixel
  int inputPixels = 0;         // distinct input pixels they fall on, counted up to the limit
};

// Each position is rounded to the nearest pixel; (-1, -1), NaN and positions outside
// 0..srcW-1 x 0..srcH-1 fall on none. `inputPixels` stops counting at `limit`. With
// `stopWhenShown` the scan ends once `limit` input pixels and kMinOutputPixelsShowingInput output
// pixels are counted (the map shows its input; the counts are then partial).
MapCoverage MeasureMapCoverage(const cv::Mat& map, int srcW, int srcH, int limit, bool stopWhenShown = false);

// The output must show the input on at least this many pixels of both eyes together.
constexpr long long kMinOutputPixelsShowingInput = 4;
// When it shows fewer than this many input pixels (8 x 8; or fewer than all of a smaller input),
// each may cover at most this many output pixels: more is a few pixels blown up over the view.
constexpr int kMinVisibleInputPixels = 64;
constexpr long long kMaxOutputPixelsPerInputPixel = 64;

// False, with `error` (base/error.h), when the green map of a run does not show its input as a
// picture: the output would be background only (the image outside the view: a focal length far
// too large, a plane behind the viewer or out of sight), or one flat colour or a blur of a few
// input pixels (a focal length near 0, an image far too wide or near). Nothing is then written.
// Two lines:
//   ERROR:  No pixel of the input is visible ( <input> ).
//       <the likely cause, with the focal length or the image width>
// An image that fills only a small part of the view passes, and so does a small input shown
// whole however large.
bool CheckInputVisible(const cv::Mat& map, int srcW, int srcH, const MapRequest& request, const std::string& input,
                       std::string* error);

}  // namespace tessen
