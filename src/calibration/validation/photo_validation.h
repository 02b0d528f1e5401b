// Closed-loop validation: the validation grid (validation_grid.h) shown on the headset and
// photographed through the lens from the eye point, measured against the directions it was
// meant to show. No model of the lens takes part: only the camera and the HMD file under test.
//
// For each colour plane of the photograph (one plane for a grey photograph, measured with the
// green model):
//   1. the dots: the plane's background level and noise as the capture extraction measures an
//      all-dots capture (MeasureCaptureBrightness against a black frame of zeros) and its
//      automatic threshold; the background level and the threshold subtracted, and the
//      centroids of the components weighted by what is left (PrepareDotImage,
//      ExtractDotsOfImage, on the photograph as taken); each centroid undistorted through the
//      camera's model into the camera's direction;
//   2. the match: the marker is the one dot whose nearest neighbour is much closer than the
//      grid's spacing and nearer than that neighbour's other neighbours; its neighbour is node
//      (0, 0), the two give the grid's x axis, and the nodes are found outward from there, each
//      where its matched neighbours predict it (the next step along a row or column repeats the
//      last), within kMatchRadius spacings;
//   3. the rotation: the camera-to-eye rotation that best turns the matched dots' directions
//      onto their grid directions (least squares on unit vectors, Kabsch's SVD), fitted to the
//      green plane (or the grey one) and used for every plane, so that a colour whose model is
//      off shows as its own error;
//   4. each dot's error: the angle between its turned direction and its grid direction, and in
//      display pixels p' - p, p its display position in the validation image and p' the display
//      position at which the HMD file shows the direction it was seen in. Through the true lens,
//      p' - p is what /comparehmd measures between the truth and the file at p.
#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

#include "calibration/validation/validation_grid.h"
#include "distortion/camera_intrinsics.h"

namespace tessen {

// A node is matched to a dot within this many spacings of where its neighbours place it.
constexpr double kMatchRadius = 0.3;
// Fewer matched dots than this in a plane cannot validate it.
constexpr int kMinValidationDots = 12;

struct ValidatedDot {
  cv::Point2d grid;        // (i, j) in steps (the marker's (kMarkerOffset, 0))
  cv::Point2d display;     // p: where the validation image shows it, display pixels
  cv::Point2d camera;      // its centroid, undistorted camera pixels
  cv::Point2d errorPixels; // p' - p, display pixels (NaN when the file shows the direction nowhere)
  double errorArcmin = 0;  // the angle between the seen and the grid direction
};

struct PlaneValidation {
  std::string name;     // "red", "green", "blue" or "grey"
  int channel = 1;      // the model it is measured with
  int threshold = 0;    // grey levels above the background level
  int dotsFound = 0;
  int gridDots = 0;     // the grid's dots, the marker included
  std::vector<ValidatedDot> dots;  // the matched ones
  double rmsPixels = 0, maxPixels = 0;  // over the dots with a display error
  double rmsArcmin = 0, maxArcmin = 0;
  double SeenShare() const { return gridDots > 0 ? double(dots.size()) / gridDots : 0.0; }
};

struct PhotoValidation {
  std::vector<PlaneValidation> planes;  // red, green, blue of a colour photograph; grey alone
  cv::Vec3d rotation;                   // the camera-to-eye rotation, angle-axis (radians)
};

// Measures `photo` (8-bit grey or BGR(A), the camera's image size) against `grid`. False, with
// `error` one "ERROR:  ..." line, when its size is not the camera's, a plane has fewer than
// kMinValidationDots matched dots, more than 4 spots per grid dot (and 1000) after specks are
// left out, or its match is ambiguous (no marker, more than one marker, a node with two dots
// where it is expected). `photoName` names the photograph in messages.
bool ValidatePhoto(const ValidationGrid& grid, const EyeDirections directions[kChannelCount],
                   const CameraIntrinsics& camera, const cv::Mat& photo, const std::string& photoName,
                   PhotoValidation& result, std::string* error);

// The verdict on a validation, and the limits it is judged by (display pixels, per plane).
constexpr double kValidationGoodRms = 0.1;
constexpr double kValidationGoodMax = 0.5;
constexpr double kValidationPoorRms = 1.0;
constexpr double kValidationMinSeenShare = 0.25;
// "GOOD" when every plane's RMS is at most kValidationGoodRms and its max at most
// kValidationGoodMax; "POOR" when a plane's RMS is above kValidationPoorRms; "CHECK" otherwise,
// and also when the camera saw less than kValidationMinSeenShare of the grid in a plane (the
// rest of the display is not validated). `reasons` gets a phrase per failed limit.
std::string ValidationVerdict(const PhotoValidation& validation, std::vector<std::string>* reasons);

}  // namespace tessen
