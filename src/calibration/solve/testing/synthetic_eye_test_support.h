// A known eye for the solve tests: a display pinhole, an eye rotation and one DPOLY3 model
// per colour channel, and the camera points that such an eye produces for pattern points.
// Header-only; only tests use it.
#pragma once

#include <ceres/rotation.h>

#include <opencv2/core/types.hpp>

#include <vector>

#include "calibration/solve/calibration_solver.h"
#include "calibration/solve/channel_residual.h"
#include "distortion/camera_intrinsics.h"

namespace tessen {

struct SyntheticEye {
  int W = 1280, H = 1000;           // non-square display
  double focus[2] = {700.0, 730.0};
  double pctr[2] = {652.0, 488.0};  // green's; other channels are shifted by their offset
  double eye[3] = {0.03, -0.02, 0.015};
  double coeffs[kChannelCount][16] = {{0.20, 0.06, 0.010}, {0.22, 0.05, 0.012}, {0.24, 0.04, 0.014}};
  double subpixelOffsets[kChannelCount][2] = {{0.33, -0.25}, {0, 0}, {-0.33, 0.25}};

  void ChannelPctr(int c, double out[2]) const {
    out[0] = pctr[0] - subpixelOffsets[c][0];
    out[1] = pctr[1] - subpixelOffsets[c][1];
  }

  // The undistorted camera pixel that sees pattern point `pattern` (display pixels, y up) of
  // channel c: the ray through the pinhole at A, turned back by the eye rotation, so that the
  // channel residual of the true parameters is 0.
  cv::Point2d CameraPixel(int c, const cv::Point2d& pattern, const CameraIntrinsics& camera) const {
    ChannelResidualPoint p;
    p.type = DISTORT_DPOLY3;
    p.W = W;
    p.H = H;
    NormalisePatternPoint(pattern.x, pattern.y, W, H, p.xp, p.yp);
    double channelPctr[2];
    ChannelPctr(c, channelPctr);
    double A[2], B[2];
    ChannelPrediction(p, focus, channelPctr, eye, coeffs[c], A, B);
    const double d[3] = {(A[0] - channelPctr[0]) / focus[0], -(A[1] - channelPctr[1]) / focus[1], -1.0};
    const double back[3] = {-eye[0], -eye[1], -eye[2]};
    double v[3];
    ceres::AngleAxisRotatePoint(back, d, v);
    const double xc = v[0] / -v[2], yc = -v[1] / -v[2];
    return {xc * camera.focal_x + camera.center_x, yc * camera.focal_y + camera.center_y};
  }
};

// A distortion-free camera with its principal point at the image centre.
inline CameraIntrinsics SyntheticCamera() {
  CameraIntrinsics camera;
  camera.width = camera.undist_width = 1920;
  camera.height = camera.undist_height = 1080;
  camera.focal_x = camera.focal_y = 900.0;
  camera.center_x = 960.0;
  camera.center_y = 540.0;
  return camera;
}

// A grid of pattern points inside the display, `step` display pixels apart.
inline std::vector<cv::Point2d> PatternGrid(int W, int H, double step, double margin) {
  std::vector<cv::Point2d> points;
  for (double y = margin; y <= H - margin; y += step) {
    for (double x = margin; x <= W - margin; x += step) points.emplace_back(x + 0.5, y + 0.5);
  }
  return points;
}

// Correspondences of every channel for `pattern`, as extraction would give them.
inline void FillCorrespondences(CalibrationSolver& solver, const SyntheticEye& truth,
                                const std::vector<cv::Point2d>& pattern) {
  for (int c = 0; c < kChannelCount; ++c) {
    ChannelCorrespondences& data = solver.correspondences[c];
    data = {};
    for (size_t i = 0; i < pattern.size(); ++i) {
      data.patternPoints.push_back(pattern[i]);
      data.imagePoints.push_back(truth.CameraPixel(c, pattern[i], solver.camera));
      data.patternIds.push_back(static_cast<int>(i));
    }
  }
}

// A solver set up for `truth` as the calibration parameters would set it.
inline CalibrationSolver SyntheticSolver(const SyntheticEye& truth) {
  CalibrationSolver solver;
  solver.patternWidth = truth.W;
  solver.patternHeight = truth.H;
  solver.camera = SyntheticCamera();
  for (int c = 0; c < kChannelCount; ++c) {
    solver.subpixelOffsets[c][0] = truth.subpixelOffsets[c][0];
    solver.subpixelOffsets[c][1] = truth.subpixelOffsets[c][1];
  }
  return solver;
}

}  // namespace tessen
