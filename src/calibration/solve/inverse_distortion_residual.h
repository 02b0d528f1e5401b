// The residual of the inverse-distortion fit: one sample of the forward model.
//
// For a target t (an undistorted position) and its forward image s, the inverse model with the
// coefficient block c must map s back to t:
//   residual = PolyDistorter(s; template's type, control points, r2max, centre, c) - t
// evaluated with clampR2 false, so the fit sees the spline itself, never the clamped r^2.
// Only the template's centre, type, control-point count and r2max are read; its coefficients
// come from the parameter block.
#pragma once

#include "distortion/distortion_model.h"
#include "distortion/poly_distorter.h"

namespace tessen {

class InverseDistortionResidualCalculator {
 public:
  InverseDistortionResidualCalculator(double targetX, double targetY, double inputX, double inputY,
                                      const DistortionModel& inverseTemplate)
      : target_{targetX, targetY}, input_{inputX, inputY}, template_(inverseTemplate) {}

  template <typename T>
  bool operator()(const T* coeffs, T* residual) const {
    T x(input_[0]), y(input_[1]);
    const T centre[2] = {T(template_.center_x), T(template_.center_y)};
    PolyDistorter<T>(template_.type, template_.nSplineCtrlPts, template_.r2max, /*clampR2=*/false, x, y, coeffs,
                     centre);
    residual[0] = x - target_[0];
    residual[1] = y - target_[1];
    return true;
  }

 private:
  double target_[2];
  double input_[2];
  DistortionModel template_;
};

}  // namespace tessen
