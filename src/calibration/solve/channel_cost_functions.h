// The Ceres cost functions of the per-channel fit: the channel residual of channel_residual.h
// with every fit parameter free, or with only the distortion coefficients free.
//
// Parameter blocks: focus (2), pctr (2), eye (3, angle-axis), coeffs (16); two residuals, in
// display pixels. Derivatives come from forward-mode automatic differentiation (Jets of 23 and
// 16 components); a value-only evaluation runs the double instance.
#pragma once

#include <ceres/autodiff_cost_function.h>

#include "calibration/solve/channel_residual.h"

namespace tessen {

// All four blocks free: focus, pctr, eye, coeffs.
class Resid_FocusPctrEyeCoeffsDctr {
 public:
  explicit Resid_FocusPctrEyeCoeffsDctr(const ChannelResidualPoint& point) : point_(point) {}

  template <typename T>
  bool operator()(const T* focus, const T* pctr, const T* eye, const T* coeffs, T* residual) const {
    ChannelResidual(point_, focus, pctr, eye, coeffs, residual);
    return true;
  }

  static ceres::CostFunction* Create(const ChannelResidualPoint& point) {
    return new ceres::AutoDiffCostFunction<Resid_FocusPctrEyeCoeffsDctr, 2, 2, 2, 3, 16>(
        new Resid_FocusPctrEyeCoeffsDctr(point));
  }

 private:
  ChannelResidualPoint point_;
};

// Only the coefficients free; focus, pctr and eye are copied in as constants, so a solve over
// these blocks can never move them.
class Resid_Coeffs {
 public:
  Resid_Coeffs(const ChannelResidualPoint& point, const double focus[2], const double pctr[2], const double eye[3])
      : point_(point), focus_{focus[0], focus[1]}, pctr_{pctr[0], pctr[1]}, eye_{eye[0], eye[1], eye[2]} {}

  template <typename T>
  bool operator()(const T* coeffs, T* residual) const {
    const T focus[2] = {T(focus_[0]), T(focus_[1])};
    const T pctr[2] = {T(pctr_[0]), T(pctr_[1])};
    const T eye[3] = {T(eye_[0]), T(eye_[1]), T(eye_[2])};
    ChannelResidual(point_, focus, pctr, eye, coeffs, residual);
    return true;
  }

  static ceres::CostFunction* Create(const ChannelResidualPoint& point, const double focus[2], const double pctr[2],
                                     const double eye[3]) {
    return new ceres::AutoDiffCostFunction<Resid_Coeffs, 2, 16>(new Resid_Coeffs(point, focus, pctr, eye));
  }

 private:
  ChannelResidualPoint point_;
  double focus_[2];
  double pctr_[2];
  double eye_[3];
};

}  // namespace tessen
