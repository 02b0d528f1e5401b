// The forward model of one colour channel, shared by the calibration fit's cost functions,
// its outlier test and solve-points dump, and the capture simulator.
//
// Display normalisation: the DisplayFrame of the dot pattern's size W x H (display pixels), and
// since the pattern's y runs upward, its point (px, py) is flipped on the way in:
//   x_p = (px - W/2) / (W/2),   y_p = (H/2 - py) / (W/2)
// and back: (x, y) -> (x W/2 + W/2, y W/2 + H/2), DisplayFrame::ToPixels.
// Camera normalisation (undistorted camera image, intrinsics of the eyeball camera):
//   x_c = (u - center_x) / focal_x,   y_c = (v - center_y) / focal_y.
//
// For one pattern point and the camera point that saw it, with the fit parameters
//   focus (fx, fy), pctr (cx, cy) in display pixels, eye an angle-axis vector, coeffs[16]:
//   1. distortion centre c = ((cx - W/2) / (W/2), (cy - H/2) / (W/2)) (the frame's centre rule);
//   2. (x', y') = PolyDistorter(x_p, y_p) with centre c and clampR2 false;
//   3. A = ((x' + 1) W/2, y' W/2 + H/2)                              (display pixels);
//   4. v = (x_c, -y_c, -1), rotated by eye: Rodrigues' formula when |eye|^2 is above the double
//      machine epsilon, else v + eye x v (ceres::AngleAxisRotatePoint does exactly this);
//   5. B = (cx + fx X / (-Z), cy - fy Y / (-Z));
//   6. residual = A - B.
// A perfect model gives A = B: the display position predicted by the lens model and the one at
// which the ideal pinhole (focus, pctr, eye) sees the direction the camera measured.
//
// W/2 and H/2 are real halves (an odd W is not rounded), as in the display matrix N of the
// eye solve, so the stored intrinsics and the fit agree for any pattern size.
#pragma once

#include <ceres/rotation.h>

#include "distortion/display_frame.h"
#include "distortion/distortion_model.h"
#include "distortion/poly_distorter.h"

namespace tessen {

// Fixed settings of one residual: the model's type, spline control-point count and r2max, the
// normalised pattern and camera points, and the pattern size.
struct ChannelResidualPoint {
  Distortion_Type type = DISTORT_DPOLY3;
  int nSplineCtrlPts = 8;
  double r2max = 16.0;
  double xp = 0.0, yp = 0.0;  // normalised pattern point
  double xc = 0.0, yc = 0.0;  // normalised camera point
  int W = 0, H = 0;
};

// Writes A and B (display pixels) of the channel model for one point.
template <typename T>
void ChannelPrediction(const ChannelResidualPoint& p, const T* focus, const T* pctr, const T* eye,
                       const T* coeffs, T* A, T* B) {
  const DisplayFrame frame{p.W, p.H};
  T centre[2];
  frame.ToNormalized(pctr[0], pctr[1], centre[0], centre[1]);
  T x(p.xp), y(p.yp);
  PolyDistorter<T>(p.type, p.nSplineCtrlPts, p.r2max, /*clampR2=*/false, x, y, coeffs, centre);
  frame.ToPixels(x, y, A[0], A[1]);

  const T ray[3] = {T(p.xc), T(-p.yc), T(-1.0)};
  T rotated[3];
  ceres::AngleAxisRotatePoint(eye, ray, rotated);
  const T depth = -rotated[2];
  B[0] = pctr[0] + focus[0] * rotated[0] / depth;
  B[1] = pctr[1] - focus[1] * rotated[1] / depth;
}

// residual = A - B, two values in display pixels.
template <typename T>
void ChannelResidual(const ChannelResidualPoint& p, const T* focus, const T* pctr, const T* eye,
                     const T* coeffs, T* residual) {
  T A[2], B[2];
  ChannelPrediction(p, focus, pctr, eye, coeffs, A, B);
  residual[0] = A[0] - B[0];
  residual[1] = A[1] - B[1];
}

// Pattern point (display pixels, y up) -> normalised display coordinates.
inline void NormalisePatternPoint(double px, double py, int W, int H, double& xp, double& yp) {
  DisplayFrame{W, H}.ToNormalized(px, py, xp, yp);
  yp = -yp;  // (H/2 - py) / (W/2): the negation is exact, so these are the same bits
}

}  // namespace tessen
