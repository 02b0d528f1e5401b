// One lens distortion: a type tag, sixteen coefficients, a centre, an r^2 limit and a
// spline control-point count. A plain value; the defaults mean "no distortion".
#pragma once

#include <cstdint>

namespace tessen {

enum Distortion_Type : int32_t {
  DISTORT_NONE = 0,
  DISTORT_POLY2_TANGENT = 1,
  DISTORT_POLY3_TANGENT = 2,
  DISTORT_POLY3_TANGENT_SCALED = 3,
  DISTORT_POLY2 = 4,
  DISTORT_POLY3 = 5,
  DISTORT_FOV1 = 6,
  DISTORT_FOV2 = 7,
  DISTORT_FOV3 = 8,
  DISTORT_RPOLY2_1 = 9,
  DISTORT_RPOLY2_2 = 10,
  DISTORT_DPOLY3 = 11,
  DISTORT_DPOLY3_SCALED = 12,
  DISTORT_DPOLY4_SCALED = 13,
  DISTORT_DPOLY4_PANELSCALE = 14,
  DISTORT_DPOLY4_QUADRATIC_TILT = 15,
  DISTORT_FTHETA = 16,
  DISTORT_R1_POLY_4 = 17,
  DISTORT_EXTENDED_FTHETA = 18,
  DISTORT_BSPLINE = 19,
  DISTORT__COUNT = 20,
};

struct DistortionModel {
  double coeffs[16] = {0};
  double center_x = 0.0;
  double center_y = 0.0;
  Distortion_Type type = DISTORT_NONE;
  int32_t nSplineCtrlPts = 8;
  double r2max = 16.0;
  // Not part of the JSON form: set by whoever builds the record (see ReadEyeCalibration).
  bool clampR2 = true;
};

}  // namespace tessen
