// Simulated photographs of a flat checkerboard through a known camera, for calibrating the
// eyeball camera (/calibratecamera) without a camera, and for testing that calibration against
// the truth.
//
// The board lies in its own plane z = 0 with inner corner (i, j) at (i s, j s), s the square
// size; its squares span -s .. (across) s and -s .. (down) s, framed by a white margin one square
// wide, over a grey background. A view's pose takes board points b to camera points
// P = R b + t; P is seen at the normalised point (P.x / P.z, P.y / P.z), distorted by the
// camera's model and placed at (x' focal_x + cxc, y' focal_y + cyc), (cxc, cyc) the camera-image
// principal point (camera_loading.h; pixel centres at integers).
//
// A pixel shows the average of the scene over its square: pixels that an edge or a corner of the
// board crosses are supersampled on a regular grid, which is exact anti-aliasing to within
// 1 / samples^2 of the pixel's light. A mild optical blur and sensor noise follow.
#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <cstdint>
#include <vector>

#include "distortion/camera_intrinsics.h"

namespace tessen {

struct BoardSimulationOptions {
  cv::Size innerCorners{9, 6};  // across x down
  double squareSize = 0.03;     // metres
  int views = 20;
  uint64_t seed = 1;             // the poses and the noise; same seed, same images
  int samples = 16;              // per axis, in the pixels an edge crosses
  double blurSigma = 0.6;        // the lens's blur, pixels (0: none)
  double noiseSigma = 1.5;       // sensor noise, grey levels
  double black = 35.0, white = 215.0, background = 100.0;  // grey levels
};

struct SimulatedBoardView {
  cv::Mat image;                    // CV_8UC1, the camera's size
  cv::Vec3d rotation;               // angle-axis R, board to camera
  cv::Vec3d translation;            // t, metres
  std::vector<cv::Point2d> corners;  // the true inner corners, row by row, camera-image pixels
};

// The board poses of `options.views` views: the board's centre aimed, in turn, at the image's
// centre, its four corners, the middles of its edges, points on its left and right edges, the
// centre again, then anywhere in the middle 70 % (all jittered by the seed); facing the camera,
// then tilted by 25 to 45 degrees about a random axis in its plane and turned up to 30 degrees
// about the line of sight, at a distance that makes it span 35 to 55 % of the image width. A
// pose is pulled towards the centre and made smaller until every inner corner, with half a
// square around it, lands on the image inside a margin of 0.5 % of its smaller side, where the
// camera's model is one-to-one. The corners and edges of the image fix the lens model.
// `camera` as LoadCameraIntrinsics leaves it (undistorted size fitted).
void MakeBoardPoses(const CameraIntrinsics& camera, const BoardSimulationOptions& options,
                    std::vector<cv::Vec3d>* rotations, std::vector<cv::Vec3d>* translations);

// The camera-image pixel of camera point P (above); false when P is not in front of the camera.
bool ProjectToCameraImage(const CameraIntrinsics& camera, const cv::Vec3d& P, cv::Point2d* pixel);

// Renders the views of MakeBoardPoses. The bytes depend only on the camera and the options.
std::vector<SimulatedBoardView> SimulateBoardViews(const CameraIntrinsics& camera,
                                                   const BoardSimulationOptions& options);

}  // namespace tessen
