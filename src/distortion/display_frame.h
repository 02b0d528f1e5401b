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
//
// The display intrinsics. An eye's `intrinsics` I stores its display pinhole, focal lengths
// (fx, fy) and principal point (cx, cy) in display pixels (x right, y down from the top-left
// corner), as the product
//   I = N K M,   K = [fx 0 cx; 0 fy cy; 0 0 1]     the pinhole in display pixels
//                N = [2/W 0 -1; 0 -2/H 1; 0 0 1]   display pixels -> [-1, 1] on each axis, y up
//                                                  (not the frame above: its own scale per axis)
//                M = diag(1, -1, -1)               a display direction (y up, looking along -z)
//                                                  -> K's frame
//   so I = [2fx/W 0 1-2cx/W; 0 2fy/H 2cy/H-1; 0 0 -1] and, reading it back,
//   fx = I00 W/2,  cx = (1 - I02) W/2,  fy = I11 H/2,  cy = (1 + I12) H/2.
// A direction (X, Y, Z) meets the display at (cx + fx X/(-Z), cy - fy Y/(-Z)). Frames whose
// vertical runs up from the bottom edge (the predistortion's v) see the principal point at
// H - cy = (1 - I12) H/2. Only I00, I02, I11 and I12 are read back, so a third row of (0, 0, 1),
// as hand-written files have, gives the same pinhole.
#pragma once

#include "base/matrix.h"
#include "distortion/distortion_model.h"

namespace tessen {

// A display pinhole read back from stored intrinsics (display pixels).
struct DisplayPinhole {
  double focus[2] = {0, 0};  // fx, fy
  double pctr[2] = {0, 0};   // cx, cy: y down from the top edge
  double pctrYUp = 0;        // H - cy: the same centre above the bottom edge
};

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

  // N K M of the pinhole (focus, pctr) above, in double precision.
  Matrix33 IntrinsicsOfPinhole(const double focus[2], const double pctr[2]) const;

  // The pinhole of stored intrinsics. Scalar is the precision of the products with W and H
  // (each product rounded once to Scalar, then widened and halved); the predistortion reads its
  // intrinsics in single precision, the calibration and the simulator in double. Not checked:
  // a zero focal length or a value that is not finite comes back as it is.
  template <typename Scalar = double>
  DisplayPinhole PinholeOfIntrinsics(const Matrix33f& intrinsics) const {
    const Scalar w = Scalar(W), h = Scalar(H);
    const Scalar i00 = intrinsics.m[0], i02 = intrinsics.m[2], i11 = intrinsics.m[4], i12 = intrinsics.m[5];
    DisplayPinhole pinhole;
    pinhole.focus[0] = double(w * i00) / 2;
    pinhole.pctr[0] = double((1 - i02) * w) / 2;
    pinhole.focus[1] = double(h * i11) / 2;
    pinhole.pctr[1] = double((1 + i12) * h) / 2;
    pinhole.pctrYUp = double((1 - i12) * h) / 2;
    return pinhole;
  }

  void CentreShift(const DistortionModel& channel, const DistortionModel& green, double& dx, double& dy) const {
    dx = (channel.center_x - green.center_x) * HalfWidth();
    dy = (channel.center_y - green.center_y) * HalfWidth();
  }
};

}  // namespace tessen
