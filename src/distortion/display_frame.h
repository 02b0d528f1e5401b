// The normalised display frame: the one space in which every display lens model (an eye's
// `distortion`, `distortion_red`, `distortion_blue`) is fitted, applied and checked.
//
// A W x H display in pixels (x right, y down from the top-left corner, W/2 and H/2 real halves,
// so an odd W is not rounded) is scaled on both axes by half its width about its centre:
//   ToNormalized:  (nx, ny) = ((x - W/2) / (W/2), (y - H/2) / (W/2))
//   ToPixels:      (x, y)   = ((nx + 1) W/2, ny W/2 + H/2)
//   lengths:       l_pixels = l_normalised W/2
// The display's corners lie at (+-1, +-H/W). Both axes share one scale, so the model sees the
// same space on non-square displays, and ToPixels undoes ToNormalized.
//
// The centre rule. A model's centre is its projection centre (display pixels) taken to the
// frame by ToNormalized. The calibration fits red and blue with the projection centre moved by
// their sub-pixel offsets and stores the moved centre in their models, so the projection
// centre of a channel lies, relative to green's, at
//   CentreShift(channel, green) = ((c_x - g_x) W/2, (c_y - g_y) W/2)     display pixels, y down
// with (c_x, c_y) the channel model's centre and (g_x, g_y) green's.
#pragma once

#include "distortion/distortion_model.h"

namespace tessen {

struct DisplayFrame {
  int W = 0;
  int H = 0;

  double HalfWidth() const { return 0.5 * W; }
  double HalfHeight() const { return 0.5 * H; }

  // T is double or the fits' automatic-differentiation type.
  template <typename T>
  void ToNormalized(const T& x, const T& y, T& nx, T& ny) const {
    const double halfW = HalfWidth(), halfH = HalfHeight();
    nx = (x - halfW) / halfW;
    ny = (y - halfH) / halfW;
  }

  template <typename T>
  void ToPixels(const T& nx, const T& ny, T& x, T& y) const {
    const double halfW = HalfWidth(), halfH = HalfHeight();
    x = (nx + 1.0) * halfW;
    y = ny * halfW + halfH;
  }

  // A distance of the frame in display pixels.
  double ToPixelLength(double length) const { return length * HalfWidth(); }

  void CentreShift(const DistortionModel& channel, const DistortionModel& green, double& dx, double& dy) const {
    dx = (channel.center_x - green.center_x) * HalfWidth();
    dy = (channel.center_y - green.center_y) * HalfWidth();
  }
};

}  // namespace tessen
