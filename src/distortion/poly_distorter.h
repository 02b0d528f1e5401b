// Evaluation of a distortion model at one point, written once for any scalar type: double
// for image work, ceres::Jet for the automatic-differentiation fits of the calibration.
//
// PolyDistorter maps (x, y) to (x', y'), in this order:
//   1. with a centre (cx, cy): x -= cx, y -= cy;
//   2. DISTORT_DPOLY4_PANELSCALE only: x *= c5, y *= c6 (the x, y of all later steps);
//   3. r2 = x^2 + y^2;
//   4. when clampR2, except for the tangential types 1-3: r2 = min(r2, r2max). Only r2 is
//      limited, so beyond the limit the factor keeps its value and the displacement grows
//      linearly with the radius;
//   5. DISTORT_NONE, DISTORT__COUNT and any value outside 1..19: the point is unchanged;
//   6. the type's formula, r = sqrt(r2) where r occurs;
//   7. with a centre: x += cx, y += cy.
//
// Tangential (Brown-Conrady, k1 = c0, k2 = c1, p1 = c2, p2 = c3, k3 = c4), never clamped:
//   1  L = 1 + c0 r2 + c1 r2^2
//   2  L = 1 + c0 r2 + c1 r2^2 + c4 r2^3
//   3  L = 1 + c5 + c0 r2 + c1 r2^2 + c4 r2^3
//   x' = x L + 2 c2 x y + c3 (r2 + 2 x^2),   y' = y L + c2 (r2 + 2 y^2) + 2 c3 x y
// Factor types, x' = f x and y' = f y:
//   4  1 + c0 r2 + c1 r2^2
//   5  1 + c0 r2 + c1 r2^2 + c2 r2^3
//   6  atan(c0 r) / (c0 r)
//   7  atan(c0 r) / (c0 r (1 + c1 r2^2))
//   8  atan(c0 r) / (c0 r (1 + c1 r2^2 + c2 r2^3))
//   9  (1 + c0 r2 + c1 r2^2) / (1 + c2 r2)
//   10 (1 + c0 r2 + c1 r2^2) / (1 + c2 r2 + c3 r2^2)
//   11 1 / (1 + c0 r2 + c1 r2^2 + c2 r2^3)
//   12 1 / (1 + c0 r2 + c1 r2^2 + c2 r2^3) + c3
//   13 1 / (1 + c0 r2 + c1 r2^2 + c2 r2^3 + c4 r2^4) + c3      (c4 is the r2^4 term)
//   14 as 13, on the x, y scaled in step 2
//   16 atan(r) / r
//   17 1 + c0 r + c1 r^2 + c2 r^3 + c3 r^4                     (powers of r)
//   18 (th / r) (1 + c0 th^2 + c1 th^4 + c2 th^6 + c3 th^8),   th = atan(r)
//   19 EvalCubicBSpline(c, nSplineCtrlPts, t), t = r2 / r2max; for t >= 1 the line through
//      the spline's values at 1 and 0.98 continues it: f1 + (f1 - f0)(t - 1) / (1 - 0.98)
// Type 15, m = 1 / (1 + c0 r2 + c1 r2^2 + c2 r2^3 + c4 r2^4) (c3 unused):
//   x' = m x + y (c5 + c6 x + c7 y),   y' = m y + x' (c8 + c9 y + c10 x')   (the new x')
// Polynomials are evaluated in Horner form from the highest power down; type 18 adds its
// terms in rising powers of th^2.
//
// Where the quotients of types 6, 7, 8, 16 and 18 are 0/0 (at r = 0, and everywhere for
// 6-8 when c0 = 0) the factor takes its limit: atan(u)/u -> 1 as u -> 0, so f = 1 for 6,
// 16 and 18, and f = 1 / (1 + c1 r2^2 [+ c2 r2^3]) for 7 and 8. That limit is also the
// exact value of the derivatives there, so the Jet instances stay finite too.
//
// Pure, allocation-free, and only the selected formula is evaluated.
#pragma once

#include <cmath>

#include "distortion/distortion_model.h"

namespace tessen {

// The value part of a scalar: the number itself, or the value of a (nested) Jet. Used where
// the evaluation branches on a value.
inline double ScalarPart(double value) { return value; }
template <typename T>
inline double ScalarPart(const T& jet) {
  return ScalarPart(jet.a);
}

// Uniform cubic B-spline over t in [0, 1] with n control points (n - 3 segments):
//   u = (n - 3) t, i = clamp(floor(u), 0, n - 4), w = u - i, P0..P3 = P[i..i+3],
//   B = (P0 + 4 P1 + P2)/6 + (P2 - P0)/2 w + (P0 - 2 P1 + P2)/2 w^2 + (-P0 + 3 P1 - 3 P2 + P3)/6 w^3.
// t outside [0, 1] extrapolates the first or last segment's cubic. n below 4 gives one
// segment over P0..P3; n above 16 is taken as 16, the number of control points there are.
template <typename T>
T EvalCubicBSpline(const T* controlPoints, int nSplineCtrlPts, const T& t) {
  using std::floor;
  const int n = nSplineCtrlPts > 16 ? 16 : nSplineCtrlPts;
  // The segment count is formed in single precision, as the stored models were fitted with
  // (from the float, so that no count a file can hold overflows).
  const double segments = static_cast<double>(static_cast<float>(n) - 3.0f);
  const T u = t * segments;

  // i = max(min(floor(u), n - 4), 0), in double so that neither a NaN or huge u nor a very
  // negative n goes through an int conversion or subtraction that can't hold it.
  double cell = floor(ScalarPart(u));
  const double last = static_cast<double>(n) - 4.0;
  if (cell > last) cell = last;
  if (!(cell > 0.0)) cell = 0.0;  // also a NaN
  const int i = static_cast<int>(cell);

  const T w = u - static_cast<double>(i);
  const T& P0 = controlPoints[i];
  const T& P1 = controlPoints[i + 1];
  const T& P2 = controlPoints[i + 2];
  const T& P3 = controlPoints[i + 3];
  constexpr double kSixth = 1.0 / 6.0;
  constexpr double kTwoThirds = 2.0 / 3.0;
  constexpr double kHalf = 0.5;
  const T a0 = kSixth * P0 + kTwoThirds * P1 + kSixth * P2;
  const T a1 = -kHalf * P0 + kHalf * P2;
  const T a2 = kHalf * P0 - P1 + kHalf * P2;
  const T a3 = -kSixth * P0 + kHalf * P1 - kHalf * P2 + kSixth * P3;
  return a0 + a1 * w + a2 * (w * w) + a3 * (w * w * w);
}

namespace poly_distorter_detail {

// atan(u) / (u d), with its limit 1 / d where u is 0. The limit is also exact for the
// derivatives there (atan(u)/u = 1 - u^2/3 + ... has slope 0 at u = 0).
template <typename T>
T AtanRatio(const T& u, const T& d) {
  using std::atan;
  if (ScalarPart(u) == 0.0) return 1.0 / d;
  return atan(u) / (u * d);
}

template <typename T>
T AtanRatio(const T& u) {
  using std::atan;
  if (ScalarPart(u) == 0.0) return T(1.0);
  return atan(u) / u;
}

// sqrt(r2), except that r2 = 0 gives 0 without the infinite slope of sqrt at 0 (with Jets
// that slope times a zero derivative would be NaN). Where r2 = 0 the derivatives of r2 are
// 0 too, so nothing is lost.
template <typename T>
T Radius(const T& r2) {
  using std::sqrt;
  if (ScalarPart(r2) == 0.0) return T(0.0);
  return sqrt(r2);
}

}  // namespace poly_distorter_detail

template <typename T>
void PolyDistorter(Distortion_Type type, int nSplineCtrlPts, double r2max, bool clampR2, T& x, T& y,
                   const T* coeffs, const T* centre = nullptr) {
  using poly_distorter_detail::AtanRatio;
  using poly_distorter_detail::Radius;
  using std::atan;

  const T* c = coeffs;
  if (centre) {
    x -= centre[0];
    y -= centre[1];
  }
  if (type == DISTORT_DPOLY4_PANELSCALE) {
    x = c[5] * x;
    y = c[6] * y;
  }
  T r2 = x * x + y * y;
  const bool tangential =
      type == DISTORT_POLY2_TANGENT || type == DISTORT_POLY3_TANGENT || type == DISTORT_POLY3_TANGENT_SCALED;
  // As min(r2, r2max): a NaN r2 stays NaN.
  if (clampR2 && !tangential && r2max < ScalarPart(r2)) r2 = T(r2max);

  switch (type) {
    case DISTORT_POLY2_TANGENT:
    case DISTORT_POLY3_TANGENT:
    case DISTORT_POLY3_TANGENT_SCALED: {
      T L;
      if (type == DISTORT_POLY2_TANGENT) {
        L = (c[1] * r2 + c[0]) * r2 + 1.0;
      } else if (type == DISTORT_POLY3_TANGENT) {
        L = ((c[4] * r2 + c[1]) * r2 + c[0]) * r2 + 1.0;
      } else {
        L = ((c[4] * r2 + c[1]) * r2 + c[0]) * r2 + (1.0 + c[5]);
      }
      const T xd = x * L + 2.0 * c[2] * x * y + c[3] * (r2 + 2.0 * x * x);
      const T yd = y * L + c[2] * (r2 + 2.0 * y * y) + 2.0 * c[3] * x * y;
      x = xd;
      y = yd;
      break;
    }
    case DISTORT_DPOLY4_QUADRATIC_TILT: {
      const T m = 1.0 / ((((c[4] * r2 + c[2]) * r2 + c[1]) * r2 + c[0]) * r2 + 1.0);
      const T xd = m * x + y * (c[5] + c[6] * x + c[7] * y);
      const T yd = m * y + xd * (c[8] + c[9] * y + c[10] * xd);
      x = xd;
      y = yd;
      break;
    }
    case DISTORT_POLY2:
    case DISTORT_POLY3:
    case DISTORT_FOV1:
    case DISTORT_FOV2:
    case DISTORT_FOV3:
    case DISTORT_RPOLY2_1:
    case DISTORT_RPOLY2_2:
    case DISTORT_DPOLY3:
    case DISTORT_DPOLY3_SCALED:
    case DISTORT_DPOLY4_SCALED:
    case DISTORT_DPOLY4_PANELSCALE:
    case DISTORT_FTHETA:
    case DISTORT_R1_POLY_4:
    case DISTORT_EXTENDED_FTHETA:
    case DISTORT_BSPLINE: {
      T f;
      switch (type) {
        case DISTORT_POLY2:
          f = (c[1] * r2 + c[0]) * r2 + 1.0;
          break;
        case DISTORT_POLY3:
          f = ((c[2] * r2 + c[1]) * r2 + c[0]) * r2 + 1.0;
          break;
        case DISTORT_FOV1:
          f = AtanRatio(T(c[0] * Radius(r2)));
          break;
        case DISTORT_FOV2:
          f = AtanRatio(T(c[0] * Radius(r2)), T(c[1] * r2 * r2 + 1.0));
          break;
        case DISTORT_FOV3:
          f = AtanRatio(T(c[0] * Radius(r2)), T((c[2] * r2 + c[1]) * r2 * r2 + 1.0));
          break;
        case DISTORT_RPOLY2_1:
          f = ((c[1] * r2 + c[0]) * r2 + 1.0) / (c[2] * r2 + 1.0);
          break;
        case DISTORT_RPOLY2_2:
          f = ((c[1] * r2 + c[0]) * r2 + 1.0) / ((c[3] * r2 + c[2]) * r2 + 1.0);
          break;
        case DISTORT_DPOLY3:
          f = 1.0 / (((c[2] * r2 + c[1]) * r2 + c[0]) * r2 + 1.0);
          break;
        case DISTORT_DPOLY3_SCALED:
          f = 1.0 / (((c[2] * r2 + c[1]) * r2 + c[0]) * r2 + 1.0) + c[3];
          break;
        case DISTORT_DPOLY4_SCALED:
        case DISTORT_DPOLY4_PANELSCALE:
          f = 1.0 / ((((c[4] * r2 + c[2]) * r2 + c[1]) * r2 + c[0]) * r2 + 1.0) + c[3];
          break;
        case DISTORT_FTHETA:
          f = AtanRatio(Radius(r2));
          break;
        case DISTORT_R1_POLY_4: {
          const T r = Radius(r2);
          f = (((c[3] * r + c[2]) * r + c[1]) * r + c[0]) * r + 1.0;
          break;
        }
        case DISTORT_EXTENDED_FTHETA: {
          const T r = Radius(r2);
          const T theta = atan(r);
          const T theta2 = theta * theta;
          const T theta4 = theta2 * theta2;
          const T theta6 = theta4 * theta2;
          const T theta8 = theta6 * theta2;
          T poly = 1.0 + c[0] * theta2;
          poly += c[1] * theta4;
          poly += c[2] * theta6;
          poly += c[3] * theta8;
          const T ratio = ScalarPart(r) == 0.0 ? T(1.0) : T(theta / r);  // limit 1 at r = 0
          f = ratio * poly;
          break;
        }
        default: {  // DISTORT_BSPLINE
          const T t = r2 / r2max;
          if (ScalarPart(t) < 1.0) {
            f = EvalCubicBSpline(c, nSplineCtrlPts, t);
          } else {
            const T f1 = EvalCubicBSpline(c, nSplineCtrlPts, T(1.0));
            const T f0 = EvalCubicBSpline(c, nSplineCtrlPts, T(0.98));
            const double k = 1.0 / (1.0 - 0.98);
            f = f1 + (f1 - f0) * (t - 1.0) * k;
          }
          break;
        }
      }
      x = f * x;
      y = f * y;
      break;
    }
    default:  // DISTORT_NONE, DISTORT__COUNT and beyond: identity
      break;
  }

  if (centre) {
    x += centre[0];
    y += centre[1];
  }
}

// Applies `model` (its centre, clampR2 and all) to the point in 64-bit floating point.
inline void ApplyDistortion(const DistortionModel& model, double& x, double& y) {
  const double centre[2] = {model.center_x, model.center_y};
  PolyDistorter<double>(model.type, model.nSplineCtrlPts, model.r2max, model.clampR2, x, y, model.coeffs, centre);
}

}  // namespace tessen
