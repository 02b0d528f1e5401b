// For tests: how far a calibrated eye's display positions lie from the simulator's truth.
//
// On a 40-pixel grid of display positions p inside the dots' coverage (the convex hull of the
// green dots the camera saw, 30 pixels in from its edge), the truth gives the direction the
// camera sees p in (PatternDotToCamera); the calibrated eye turns that direction into the
// display with its fitted eye rotation and pinhole and solves its channel model for the display
// position p' that shows it. The error of a grid point is |p' - p|, display pixels.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "base/matrix_ops.h"
#include "calibration/simulation/capture_simulator.h"
#include "calibration/solve/channel_residual.h"
#include "distortion/display_frame.h"
#include "distortion/poly_distorter.h"
#include "hmd/eye_calibration.h"

namespace tessen {

namespace display_truth {

// The display position (pattern pixels, y up) whose calibrated prediction A equals `B`:
// Newton's method on A(p) = B with a central-difference Jacobian, from `start`.
inline cv::Point2d SolveDisplayPosition(const DistortionModel& model, const cv::Point2d& B, cv::Point2d p, int W,
                                        int H) {
  auto A = [&](const cv::Point2d& q) {
    double x, y;
    NormalisePatternPoint(q.x, q.y, W, H, x, y);
    const double centre[2] = {model.center_x, model.center_y};
    PolyDistorter<double>(model.type, model.nSplineCtrlPts, model.r2max, model.clampR2, x, y, model.coeffs, centre);
    return cv::Point2d((x + 1.0) * W / 2, y * W / 2 + H / 2.0);
  };
  for (int iteration = 0; iteration < 20; ++iteration) {
    const cv::Point2d r = A(p) - B;
    if (std::hypot(r.x, r.y) < 1e-9) break;
    const double h = 1e-3;
    const cv::Point2d dx = (A(p + cv::Point2d(h, 0)) - A(p - cv::Point2d(h, 0))) / (2 * h);
    const cv::Point2d dy = (A(p + cv::Point2d(0, h)) - A(p - cv::Point2d(0, h))) / (2 * h);
    const double det = dx.x * dy.y - dy.x * dx.y;
    p.x -= (dy.y * r.x - dy.x * r.y) / det;
    p.y -= (-dx.y * r.x + dx.x * r.y) / det;
  }
  return p;
}

struct DisplayErrors {
  std::array<double, 3> rms{}, max{};  // display pixels, red, green, blue
  std::array<int, 3> compared{};       // grid points compared
};

// The errors of `cal` against the truth of `setup`, per channel. `eyeRotation` is the fitted
// rotation R(eye) from the camera's frame to the display's (for a calibrated eye-to-head
// rotation Q and a camera-from-head rotation C: Q^-1 C^-1).
inline DisplayErrors CompareDisplayPositions(const CaptureSetup& setup, const ChannelTruth& green,
                                             const EyeCalibration& cal, const Matrix33& eyeRotation) {
  const int W = setup.pattern.width, H = setup.pattern.height;
  DisplayErrors errors;
  double focus[2], pctr[2];
  if (!DisplayPinholeFromIntrinsics(cal.intrinsics, W, H, focus, pctr)) return errors;

  std::vector<cv::Point2f> seen;
  for (size_t i = 0; i < green.dots.size(); ++i) {
    if (green.dots[i].visible) seen.emplace_back(setup.pattern.dots[i].x, setup.pattern.dots[i].y);
  }
  if (seen.size() < 3) return errors;
  std::vector<cv::Point2f> hull;
  cv::convexHull(seen, hull);

  const DistortionModel* models[3] = {&cal.distortion_red, &cal.distortion, &cal.distortion_blue};
  for (int c = 0; c < 3; ++c) {
    const DistortionModel& m = *models[c];
    cv::Point2d channelPctr;
    DisplayFrame{W, H}.ToPixels(m.center_x, m.center_y, channelPctr.x, channelPctr.y);
    double sum = 0.0;
    int n = 0;
    for (double y = 20; y < H; y += 40) {
      for (double x = 20; x < W; x += 40) {
        if (cv::pointPolygonTest(hull, cv::Point2f(x, y), true) < 30.0) continue;
        double xc, yc;
        if (!PatternDotToCamera(setup.eye, c, {x, y}, W, H, xc, yc)) continue;
        // Where the calibrated eye puts the direction the truth shows at (x, y).
        const double v[3] = {xc, -yc, -1.0};
        double r[3];
        Transform(eyeRotation, v, r);
        const cv::Point2d B(channelPctr.x + focus[0] * r[0] / -r[2], channelPctr.y - focus[1] * r[1] / -r[2]);
        const cv::Point2d p = SolveDisplayPosition(m, B, {x, y}, W, H);
        const double e = std::hypot(p.x - x, p.y - y);
        sum += std::isfinite(e) ? e * e : HUGE_VAL;
        errors.max[c] = std::max(errors.max[c], std::isfinite(e) ? e : HUGE_VAL);
        ++n;
      }
    }
    errors.compared[c] = n;
    errors.rms[c] = n > 0 ? std::sqrt(sum / n) : 0.0;
  }
  return errors;
}

}  // namespace display_truth

}  // namespace tessen
