// Calibrating the eyeball camera from photographs of a flat checkerboard: the corners of each
// photograph, the fit of the pinhole and its Brown-Conrady lens model (OpenCV's calibrateCamera),
// the reprojection errors per corner and per view, and a verdict on the result.
#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <string>
#include <vector>

#include "distortion/camera_intrinsics.h"
#include "distortion/distortion_model.h"

namespace tessen {

// The lens models a camera can be fitted with, by their distortion type names (case ignored):
// "DISTORT_POLY3_TANGENT" (k1, k2, p1, p2, k3) and "DISTORT_POLY2_TANGENT" (k1, k2, p1, p2).
// False for any other name.
bool CameraLensModelFromName(const std::string& name, Distortion_Type* type);

// Fewer views than this cannot pin down focal lengths, principal point and lens together.
constexpr int kMinCameraViews = 3;
// A fit whose RMS reprojection error is above this many pixels is refused: a sharp photograph
// of a flat board gives well under half a pixel, so an error this large means the board was not
// flat, the corners were misread or the lens model does not suit the camera.
constexpr double kMaxCameraRms = 1.0;
// A view is named as a likely bad one when its RMS error is above both this factor times the
// median view's and the median plus kOutlierViewMargin pixels.
constexpr double kOutlierViewFactor = 3.0;
constexpr double kOutlierViewMargin = 0.1;
// The views must see the board tilted different ways: a set whose board planes all lie within
// kMinBoardTiltSpread degrees of each other (the same photograph copied, or the board always
// square to the camera) leaves the focal lengths and the principal point undetermined, and its
// fit is refused whatever its RMS; under kGoodBoardTiltSpread the fit is only usable.
constexpr double kMinBoardTiltSpread = 5.0;
constexpr double kGoodBoardTiltSpread = 20.0;

// The checkerboard in one photograph.
struct BoardView {
  std::string name;  // the file name, for the messages
  bool found = false;
  std::string why;   // when not found: why, as a phrase ("no 9 x 6 board found")
  cv::Size imageSize;
  std::vector<cv::Point2f> corners;  // inner corners, row by row, camera-image pixels (pixel centres at integers)
};

// Reads each image of `paths` as grey and finds the checkerboard of `innerCorners` (across x
// down) in it with OpenCV's findChessboardCornersSB, to sub-pixel accuracy. The images are read
// and searched in parallel; the result is in the order of `paths` whatever the threads did. An
// unreadable image, or one whose size differs from that of most images with the board, is not
// found, with its reason.
std::vector<BoardView> FindBoardViews(const std::vector<std::string>& paths, cv::Size innerCorners);

// The same for one image already in memory (8-bit grey or colour).
BoardView FindBoardView(const cv::Mat& image, cv::Size innerCorners);

struct CameraFit {
  // The fitted camera: undistorted size = camera size, principal point in camera-image pixels,
  // coefficients c0..c4 = k1, k2, p1, p2, k3 (k3 = 0 for DISTORT_POLY2_TANGENT), centre 0; its
  // `covariance` the Gauss-Newton covariance of the intrinsics, s^2 (J^T J)^-1 over the
  // reprojections of every corner with the views' poses free, s^2 the reprojection noise
  // (k3's row and column 0 for DISTORT_POLY2_TANGENT; empty when J^T J is singular).
  CameraIntrinsics camera;
  double rms = 0.0;                            // over every corner of every view, pixels
  std::vector<double> viewRms;                 // per view, in the order given
  std::vector<std::vector<double>> cornerErrors;  // per view, per corner: |projected - found|, pixels
  // The largest angle between the board's planes in two views (between their normals in the
  // fitted poses), degrees.
  double tiltSpreadDegrees = 0.0;
};

// Fits a camera of `imageSize` to the found corners of `views` (each a full board of
// `innerCorners`; squareSize in metres scales the board poses only, never the intrinsics) with
// cv::calibrateCamera and the lens model `type` (DISTORT_POLY3_TANGENT or DISTORT_POLY2_TANGENT).
// The camera's model maps undistorted normalised coordinates x = (u - cx) / fx,
// y = (v - cy) / fy to distorted ones by
//   L = 1 + k1 r^2 + k2 r^4 + k3 r^6,
//   x' = x L + 2 p1 x y + p2 (r^2 + 2 x^2),   y' = y L + p1 (r^2 + 2 y^2) + 2 p2 x y,
// which is both OpenCV's model and tessen's tangential types with c0..c4 = k1, k2, p1, p2, k3.
// False, with `error` (base/error.h), for fewer than kMinCameraViews views or when OpenCV
// refuses the data.
bool FitCamera(const std::vector<std::vector<cv::Point2f>>& views, cv::Size imageSize, cv::Size innerCorners,
               double squareSize, Distortion_Type type, CameraFit* fit, std::string* error);

// The fitted values as lines for the console: image size, focal lengths, principal point, and
// the lens model's name with k1, k2, p1, p2, k3; each line ends in a newline.
std::string FittedCameraText(const CameraIntrinsics& camera);

// What a fit is worth, in a sentence or two. `accepted` is false when the RMS is above
// kMaxCameraRms or the views' tilt spread is under kMinBoardTiltSpread, and `refusal` is then
// the error line that says why and what to do; `outlierView` is the index of the view to
// retake (its error far above the others', see kOutlierViewFactor), -1 when none stands out;
// `names` name the views.
struct CameraVerdict {
  bool accepted = false;
  int outlierView = -1;
  std::string text;
  std::string refusal;
};
CameraVerdict JudgeCameraFit(const CameraFit& fit, const std::vector<std::string>& names);

// Where the coverage picture puts the camera image: the picture's size, the image's rectangle
// in it (one camera pixel per picture pixel), and the size of its text (1 up to a 960-pixel
// wide image, growing with wider ones, which a viewer shows reduced).
struct CoverageLayout {
  cv::Size picture;
  cv::Rect image;
  double text = 1.0;
};
CoverageLayout LayOutCornerCoverage(cv::Size imageSize);

// A picture of the camera image (imageSize, placed as LayOutCornerCoverage says) with every
// corner of every view as a dot coloured by its reprojection error (a linear scale from 0 to the
// larger of 2 x the fit's RMS and its largest error, rounded up to 0.05 px), over a dark sensor
// with its central 80 % outlined and labelled; a title with the number of views, the RMS and
// `verdict`; axes in camera pixels; and the colour legend in pixels beside the image. BGR, 8 bits.
cv::Mat DrawCornerCoverage(cv::Size imageSize, const std::vector<std::vector<cv::Point2f>>& views,
                           const CameraFit& fit, const std::string& verdict);

}  // namespace tessen
