/*
 * Tests PolyDistorter and EvalCubicBSpline numerically. It covers hand-worked points for each
 * type, the 0/0 limits at the centre and for c0 = 0, and agreement with OpenCV's pinhole and
 * fisheye projections through an identity camera. It also checks the spline's basis weights and
 * odd control-point counts, the B-spline factor's linear extension past r2max, and
 * ApplyDistortion's use of a model's fields. Distort runs the double instance. CheckDerivatives
 * runs the ceres::Jet instance with one derivative slot per input and compares each slot with
 * central differences of the double instance.
 */
#include "distortion/poly_distorter.h"

#include <ceres/jet.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <opencv2/calib3d.hpp>
#include <string>
#include <vector>

namespace tessen {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Point {
  double x, y;
};

// Clamping is off and r2max is 16 by default, so a case must opt in to clamping.
Point Distort(Distortion_Type type, const double (&c)[16], Point p, bool clampR2 = false, double r2max = 16.0,
              const double* centre = nullptr, int nSplineCtrlPts = 8) {
  PolyDistorter<double>(type, nSplineCtrlPts, r2max, clampR2, p.x, p.y, c, centre);
  return p;
}

// Coefficients from (index, value) pairs.
struct Coeffs {
  double c[16] = {0};
  // Coefficients not listed stay 0. A later pair for the same index overwrites an earlier one.
  Coeffs(std::initializer_list<std::pair<int, double>> values) {
    for (const auto& v : values) c[v.first] = v.second;
  }
};

TEST(PolyDistorter, WorkedExamples) {
  const double centreHalf[2] = {0.5, 0.0};
  const double centreOff[2] = {0.25, -0.75};
  // Traces: "poly3 on y" has r2 = 4 and f = 1 + 0.1*4 = 1.4, so 2 becomes 2.8. For poly2 at x = 2,
  // clamping to r2max 1 gives f = 1.1 and 2.2, while unclamped f = 1.4 gives 2.8. "panel scale"
  // subtracts the centre to get (1, 1), scales it to (2, 0.5), gets f = 1 + c3 = 1, then adds the
  // centre back to give (2.25, -0.25). "tangential ignores clamp" keeps r2 = 2, so x' = 1 + 2*0.01
  // and y' = 1 + 0.01*(2 + 2).
  struct Case {
    const char* name;
    Distortion_Type type;
    Coeffs coeffs;
    bool clampR2;
    double r2max;
    const double* centre;
    Point in, out;
  } cases[] = {
      {"none", DISTORT_NONE, {{0, 0.3}}, true, 16, nullptr, {1.5, -2}, {1.5, -2}},
      {"none, centred", DISTORT_NONE, {{0, 0.3}}, true, 16, centreOff, {1.5, -2}, {1.5, -2}},
      {"count", DISTORT__COUNT, {{0, 0.3}}, false, 16, centreOff, {1.5, -2}, {1.5, -2}},
      {"beyond count", static_cast<Distortion_Type>(57), {{0, 0.3}}, false, 16, nullptr, {1.5, -2}, {1.5, -2}},
      {"poly3 on x", DISTORT_POLY3, {{0, 0.1}}, false, 16, nullptr, {1, 0}, {1.1, 0}},
      {"poly3 on y", DISTORT_POLY3, {{0, 0.1}}, false, 16, nullptr, {0, 2}, {0, 2.8}},
      {"clamp limits r2 only", DISTORT_POLY2, {{0, 0.1}}, true, 1, nullptr, {2, 0}, {2.2, 0}},
      {"no clamp", DISTORT_POLY2, {{0, 0.1}}, false, 1, nullptr, {2, 0}, {2.8, 0}},
      {"tangential ignores clamp", DISTORT_POLY2_TANGENT, {{2, 0.01}}, true, 0.5, nullptr, {1, 1}, {1.02, 1.04}},
      {"panel scale", DISTORT_DPOLY4_PANELSCALE, {{5, 2}, {6, 0.5}}, true, 16, centreOff, {1.25, 0.25},
       {2.25, -0.25}},
      {"tilt ignores c3", DISTORT_DPOLY4_QUADRATIC_TILT, {{3, 5}, {8, 0.1}}, true, 16, nullptr, {1, 0}, {1, 0.1}},
      {"centre is fixed", DISTORT_POLY2, {{0, 0.4}, {1, -0.2}}, true, 16, centreHalf, {0.5, 0}, {0.5, 0}},
      {"centre moves the radius", DISTORT_POLY2, {{0, 0.5}}, true, 16, centreHalf, {1.5, 0}, {2, 0}},
      // Closed forms of the other types at chosen points.
      {"fov1", DISTORT_FOV1, {{0, 1}}, false, 16, nullptr, {1, 0}, {kPi / 4, 0}},
      {"fov2", DISTORT_FOV2, {{0, 1}, {1, 1}}, false, 16, nullptr, {0, 1}, {0, kPi / 8}},
      {"fov3", DISTORT_FOV3, {{0, 1}, {1, 1}, {2, 1}}, false, 16, nullptr, {1, 0}, {kPi / 12, 0}},
      {"fov1 scaled", DISTORT_FOV1, {{0, 0.5}}, false, 16, nullptr, {0, 2}, {0, kPi / 2}},
      {"rpoly2_1", DISTORT_RPOLY2_1, {{0, 1}, {1, 1}, {2, 2}}, false, 16, nullptr, {1, 0}, {1, 0}},
      {"rpoly2_2", DISTORT_RPOLY2_2, {{0, 1}, {1, 1}, {2, 1}, {3, 0.5}}, false, 16, nullptr, {0, 2}, {0, 42.0 / 13}},
      {"dpoly3", DISTORT_DPOLY3, {{0, 1}, {1, 1}, {2, 1}}, false, 16, nullptr, {1, 0}, {0.25, 0}},
      {"dpoly3 scaled ignores c4", DISTORT_DPOLY3_SCALED, {{0, 1}, {1, 1}, {2, 1}, {3, 0.5}, {4, 7}}, false, 16,
       nullptr, {1, 0}, {0.75, 0}},
      {"dpoly4 c4 is the r2^4 term", DISTORT_DPOLY4_SCALED, {{0, 1}, {1, 1}, {2, 1}, {3, 0.5}, {4, 1}}, false, 16,
       nullptr, {1, 0}, {0.7, 0}},
      {"dpoly4 at r2 = 4", DISTORT_DPOLY4_SCALED, {{4, 1}}, false, 16, nullptr, {0, 2}, {0, 2.0 / 257}},
      {"tilt", DISTORT_DPOLY4_QUADRATIC_TILT,
       {{4, 1}, {5, 0.1}, {6, 0.2}, {7, 0.3}, {8, 0.4}, {9, 0.5}, {10, 0.6}}, false, 16, nullptr, {1, 1},
       // r2 = 2, m = 1/17; x' = 1/17 + 0.6; y' = 1/17 + x' (0.9 + 0.6 x')
       {1.0 / 17 + 0.6, 1.0 / 17 + (1.0 / 17 + 0.6) * (0.9 + 0.6 * (1.0 / 17 + 0.6))}},
      {"ftheta", DISTORT_FTHETA, {{0, 9}}, false, 16, nullptr, {0, 1}, {0, kPi / 4}},
      {"r1 poly 4", DISTORT_R1_POLY_4, {{0, 1}, {1, 0.1}, {2, 0.01}, {3, 0.001}}, false, 16, nullptr, {3, 4},
       {3 * 10.375, 4 * 10.375}},
      {"extended ftheta", DISTORT_EXTENDED_FTHETA, {{0, 1}, {3, 1}}, false, 16, nullptr, {1, 0},
       {kPi / 4 * (1 + std::pow(kPi / 4, 2) + std::pow(kPi / 4, 8)), 0}},
      {"clamp applies to the factor types", DISTORT_DPOLY3, {{0, 1}}, true, 1, nullptr, {0, 3}, {0, 1.5}},
      {"clamp applies to ftheta", DISTORT_FTHETA, {}, true, 1, nullptr, {3, 0}, {3 * kPi / 4, 0}},
  };
  // More traces: "rpoly2_2" at r2 = 4 gives (1 + 4 + 16) / (1 + 4 + 0.5*16) = 21/13. "dpoly4" at
  // r2 = 1 gives 1/5 + 0.5 = 0.7. "r1 poly 4" at r = 5 gives 1 + 5 + 2.5 + 1.25 + 0.625 = 10.375.
  // "clamp applies to ftheta" cuts r2 = 9 down to 1, so f = atan(1) = pi/4.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Point out = Distort(c.type, c.coeffs.c, c.in, c.clampR2, c.r2max, c.centre);
    // The 1e-12 tolerance leaves room only for rounding in these closed forms.
    EXPECT_NEAR(out.x, c.out.x, 1e-12);
    EXPECT_NEAR(out.y, c.out.y, 1e-12);
  }
}

TEST(PolyDistorter, ZeroQuotientsTakeTheirLimit) {
  const double centre[2] = {0.3, -0.2};
  // fov2 with c0 = 0 at (1, 0) has r2 = 1 and limit factor 1 / (1 + c1) = 1/2. fov3 at (0, 1)
  // gives 1 / (1 + 1 + 1) = 1/3.
  struct Case {
    const char* name;
    Distortion_Type type;
    Coeffs coeffs;
    Point in, out;
    const double* centre;
  } cases[] = {
      {"fov1 at the origin", DISTORT_FOV1, {{0, 0.7}}, {0, 0}, {0, 0}, nullptr},
      {"fov2 at the centre", DISTORT_FOV2, {{0, 0.7}, {1, 3}}, {0.3, -0.2}, {0.3, -0.2}, centre},
      {"fov3 at the origin", DISTORT_FOV3, {{0, 0.7}, {1, 3}, {2, 1}}, {0, 0}, {0, 0}, nullptr},
      {"ftheta at the origin", DISTORT_FTHETA, {}, {0, 0}, {0, 0}, nullptr},
      {"extended ftheta at the centre", DISTORT_EXTENDED_FTHETA, {{0, 0.2}}, {0.3, -0.2}, {0.3, -0.2}, centre},
      // atan(c0 r)/(c0 r) -> 1 as c0 -> 0, leaving the correction terms.
      {"fov1 with c0 = 0", DISTORT_FOV1, {}, {1, 2}, {1, 2}, nullptr},
      {"fov2 with c0 = 0", DISTORT_FOV2, {{1, 1}}, {1, 0}, {0.5, 0}, nullptr},
      {"fov3 with c0 = 0", DISTORT_FOV3, {{1, 1}, {2, 1}}, {0, 1}, {0, 1.0 / 3}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clamping is off. At the centre the offsets subtract to exactly 0 and the limit branch
    // returns the limit itself, so near-exact equality is expected.
    const Point out = Distort(c.type, c.coeffs.c, c.in, false, 16, c.centre);
    EXPECT_DOUBLE_EQ(out.x, c.out.x);
    EXPECT_DOUBLE_EQ(out.y, c.out.y);
  }
  // The limit matches the values close by.
  const Coeffs fov = {{0, 0.7}, {1, 3}, {2, 1}};
  // At x = 1e-7 the quotient branch runs. Its factor may differ from the zero branch's 1 by only
  // about u^2/3, with u = 0.7e-7.
  const Point near = Distort(DISTORT_FOV3, fov.c, {1e-7, 0});
  EXPECT_NEAR(near.x / 1e-7, 1.0, 1e-12);
}

// Brown-Conrady and the rational radial types against OpenCV's projection of (x, y, 1)
// through an identity camera.
TEST(PolyDistorter, MatchesOpenCvRadialTangentialAndRationalModels) {
  // OpenCV orders its coefficients k1 k2 p1 p2 k3 k4 k5 k6, with radial factor (1 + k1 r2 + k2
  // r2^2 + k3 r2^3) / (1 + k4 r2 + k5 r2^2 + k6 r2^3). So rpoly2_1's c2 and rpoly2_2's c3 become
  // k4 and k5, and dpoly3's c0..c2 become k4..k6 over an all-zero numerator.
  struct Case {
    const char* name;
    Distortion_Type type;
    Coeffs coeffs;
    std::vector<double> opencv;  // k1 k2 p1 p2 [k3 [k4 k5 k6]]
  } cases[] = {
      {"poly2 tangent", DISTORT_POLY2_TANGENT, {{0, -0.28}, {1, 0.07}, {2, 0.0012}, {3, -0.0009}},
       {-0.28, 0.07, 0.0012, -0.0009}},
      {"poly3 tangent", DISTORT_POLY3_TANGENT, {{0, 0.12}, {1, -0.031}, {2, -0.002}, {3, 0.0031}, {4, 0.0072}},
       {0.12, -0.031, -0.002, 0.0031, 0.0072}},
      {"poly2", DISTORT_POLY2, {{0, 0.21}, {1, -0.043}}, {0.21, -0.043, 0, 0}},
      {"poly3", DISTORT_POLY3, {{0, 0.21}, {1, -0.043}, {2, 0.011}}, {0.21, -0.043, 0, 0, 0.011}},
      {"rpoly2_1", DISTORT_RPOLY2_1, {{0, 0.21}, {1, -0.043}, {2, 0.3}}, {0.21, -0.043, 0, 0, 0, 0.3, 0, 0}},
      {"rpoly2_2", DISTORT_RPOLY2_2, {{0, 0.21}, {1, -0.043}, {2, 0.3}, {3, 0.05}},
       {0.21, -0.043, 0, 0, 0, 0.3, 0.05, 0}},
      {"dpoly3", DISTORT_DPOLY3, {{0, 0.18}, {1, 0.02}, {2, -0.004}}, {0, 0, 0, 0, 0, 0.18, 0.02, -0.004}},
  };
  std::vector<cv::Point3d> object;
  for (double y = -1.1; y <= 1.1; y += 0.275) {
    for (double x = -1.3; x <= 1.3; x += 0.325) object.emplace_back(x, y, 1.0);
  }
  // Zero rotation and translation and an identity camera matrix make projectPoints return the
  // distorted normalised coordinates of (x, y, 1) directly.
  const cv::Mat zero = cv::Mat::zeros(3, 1, CV_64F);
  const cv::Mat camera = cv::Mat::eye(3, 3, CV_64F);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<cv::Point2d> image;
    cv::projectPoints(object, zero, zero, camera, c.opencv, image);
    for (size_t k = 0; k < object.size(); ++k) {
      // r2 reaches 2.9: a small r2max shows that clamping never reaches the tangential types,
      // and clampR2 off keeps it away from the others.
      const bool tangential = c.type == DISTORT_POLY2_TANGENT || c.type == DISTORT_POLY3_TANGENT;
      const Point out = Distort(c.type, c.coeffs.c, {object[k].x, object[k].y}, tangential, 0.25);
      EXPECT_NEAR(out.x, image[k].x, 1e-12) << object[k];
      EXPECT_NEAR(out.y, image[k].y, 1e-12) << object[k];
    }
  }
}

// The f-theta types against OpenCV's fisheye projection: theta_d = theta (1 + k1 theta^2 +
// k2 theta^4 + k3 theta^6 + k4 theta^8), scaled by theta_d / r.
TEST(PolyDistorter, FthetaTypesMatchOpenCvFisheye) {
  // DISTORT_FTHETA reads no coefficient, so its row sets c0 and c3 to show they are ignored and
  // compares it with k1..k4 all zero. DISTORT_EXTENDED_FTHETA's c0..c3 correspond to k1..k4.
  struct Case {
    Distortion_Type type;
    Coeffs coeffs;
    cv::Vec4d opencv;
  } cases[] = {
      {DISTORT_FTHETA, {{0, 0.5}, {3, 0.1}}, {0, 0, 0, 0}},
      {DISTORT_EXTENDED_FTHETA, {{0, -0.031}, {1, 0.0042}, {2, -0.0011}, {3, 0.0003}},
       {-0.031, 0.0042, -0.0011, 0.0003}},
  };
  // Points reach x = 3 and y = 2, so r goes up to about 3.6. With clamping off in Distort, the
  // comparison runs well past r = 1.
  std::vector<cv::Point3d> object;
  for (double y = -2.0; y <= 2.0; y += 0.5) {
    for (double x = -3.0; x <= 3.0; x += 0.6) object.emplace_back(x, y, 1.0);
  }
  const cv::Mat zero = cv::Mat::zeros(3, 1, CV_64F);
  const cv::Matx33d camera = cv::Matx33d::eye();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::vector<cv::Point2d> image;
    cv::fisheye::projectPoints(object, image, zero, zero, camera, c.opencv);
    for (size_t k = 0; k < object.size(); ++k) {
      const Point out = Distort(c.type, c.coeffs.c, {object[k].x, object[k].y});
      EXPECT_NEAR(out.x, image[k].x, 1e-12) << object[k];
      EXPECT_NEAR(out.y, image[k].y, 1e-12) << object[k];
    }
  }
}

// The cardinal cubic B-spline M(s) on [0, 4]: the weight of control point j at u is
// M(u - j + 3).
double CardinalCubic(double s) {
  // Outside (0, 4) the weight is zero, so a control point affects only the four unit cells around
  // it.
  if (s <= 0 || s >= 4) return 0;
  if (s < 1) return s * s * s / 6;
  if (s < 2) return (-3 * s * s * s + 12 * s * s - 12 * s + 4) / 6;
  if (s < 3) return (3 * s * s * s - 24 * s * s + 60 * s - 44) / 6;
  return (4 - s) * (4 - s) * (4 - s) / 6;
}

// With a single 1 among zeros the spline returns that point's weight, so each j checks the
// blending terms against the basis. At t = 1, u = n - 3 is pulled back to cell n - 4 with w = 1,
// the end of the last segment.
TEST(EvalCubicBSpline, WeightsAreTheUniformCubicBasis) {
  for (int n : {4, 5, 8, 16}) {
    for (int j = 0; j < n; ++j) {
      double points[16] = {0};
      points[j] = 1.0;
      for (double t : {0.0, 0.03, 0.2, 0.37, 0.5, 0.61, 0.8, 0.999, 1.0}) {
        const double u = (n - 3) * t;
        EXPECT_NEAR(EvalCubicBSpline(points, n, t), CardinalCubic(u - j + 3), 1e-14)
            << "n " << n << " j " << j << " t " << t;
      }
    }
  }
}

TEST(EvalCubicBSpline, ReproducesCubicsInsideAndOutsideTheDomain) {
  // With P[j] = j^3 every segment is the same cubic: B = X^3 + X with X = (n - 3) t + 1, so
  // extrapolating the first or last segment continues it.
  double cubes[16];
  for (int j = 0; j < 16; ++j) cubes[j] = j * j * j;
  for (int n : {4, 8, 16}) {
    for (double t : {-0.5, -0.01, 0.0, 0.25, 0.5, 1.0, 1.2, 3.0}) {
      const double X = (n - 3) * t + 1;
      // The tolerance is relative because at n = 16 and t = 3, X = 13*3 + 1 = 40 and X^3 = 64000.
      EXPECT_NEAR(EvalCubicBSpline(cubes, n, t), X * X * X + X, 1e-9 * (1 + std::fabs(X * X * X))) << n << " " << t;
    }
  }
  // Fewer than four points: one segment over P0..P3, and u = (n - 3) t stays at 0 for n = 3.
  const double points[16] = {1, 2, 4, 8};
  // With n = 3 the segment count is 0, so u = 0. The cell is first capped at n - 4 = -1 and then
  // raised to 0, and w = 0 gives (P0 + 4 P1 + P2)/6 = 13/6 for any t.
  EXPECT_DOUBLE_EQ(EvalCubicBSpline(points, 3, 0.7), (1 + 4 * 2 + 4) / 6.0);
  // So does any negative count, down to the most negative one a file can hold: the points
  // past P3 are never reached.
  const double zeroHead[16] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  // For these counts n - 3 is formed in float and n - 4 in double, so nothing overflows. The cell
  // ends at 0, and only P0..P3 are read, all zero, so the result is 0 whatever w is.
  for (int n : {-5, std::numeric_limits<int>::min() + 3, std::numeric_limits<int>::min() + 2,
                std::numeric_limits<int>::min()}) {
    for (double t : {0.0, 0.5, 1.0}) EXPECT_EQ(EvalCubicBSpline(zeroHead, n, t), 0.0) << n << " " << t;
  }
  // Past 16 only the 16 stored points exist; the spline never reads beyond them.
  double ramp[16];
  for (int j = 0; j < 16; ++j) ramp[j] = j;
  // n = 40 is taken as 16. At t = 1, u = 13 falls in cell 12 with w = 1, and on the ramp P[j] = j
  // the spline equals u + 1 = 14.
  EXPECT_DOUBLE_EQ(EvalCubicBSpline(ramp, 40, 1.0), 14.0);
  // A NaN t makes the cell NaN, which the !(cell > 0) test turns into 0, and the NaN carries
  // through w into the result.
  EXPECT_TRUE(std::isnan(EvalCubicBSpline(ramp, 8, std::numeric_limits<double>::quiet_NaN())));
}

TEST(PolyDistorter, BSplineFactor) {
  // r2max 4, clamp off, points on the x axis: t = x^2 / 4.
  auto factor = [](const double* points, int n, double t) {
    // x = 2 sqrt(t) gives r2 = 4t, so t = r2 / r2max with r2max 4. Dividing the result by the
    // input x recovers the factor.
    Point p = {2 * std::sqrt(t), 0};
    PolyDistorter<double>(DISTORT_BSPLINE, n, 4.0, false, p.x, p.y, points, nullptr);
    return p.x / (2 * std::sqrt(t));
  };
  double constant[16];
  for (double& v : constant) v = 0.8;
  // The basis weights sum to 1, so constant points give a constant spline. The extension's slope
  // f1 - f0 is then 0, and 0.8 holds even at t = 9.
  for (double t : {0.01, 0.5, 0.99, 1.0, 1.5, 9.0}) EXPECT_NEAR(factor(constant, 8, t), 0.8, 1e-14) << t;

  // Beyond t = 1 the line through the values at 0.98 and 1 continues the spline.
  double cubes[16];
  for (int j = 0; j < 16; ++j) cubes[j] = 0.001 * j * j * j;
  auto g = [](double t) {
    // This is the cubic reproduction from the test above with n = 8, so u = 5t and X = 5t + 1.
    const double X = 5 * t + 1;  // n = 8
    return 0.001 * (X * X * X + X);
  };
  for (double t : {0.3, 0.999999}) EXPECT_NEAR(factor(cubes, 8, t), g(t), 1e-12) << t;
  EXPECT_NEAR(factor(cubes, 8, 1.0), g(1.0), 1e-12);
  for (double t : {1.000001, 1.5, 4.0}) {
    EXPECT_NEAR(factor(cubes, 8, t), g(1) + (g(1) - g(0.98)) * (t - 1) / 0.02, 1e-9) << t;
  }
  // The extension is continuous at t = 1.
  EXPECT_NEAR(factor(cubes, 8, 1.0 + 1e-9), factor(cubes, 8, 1.0 - 1e-9), 1e-8);

  // With clampR2 the factor stays at its value at r2max.
  Point p = {6, 0};
  // At (6, 0), r2 = 36 is clamped to 4, so t = 1 and the extension adds nothing. The factor is
  // g(1), and the point becomes 6 g(1), growing linearly with the radius.
  PolyDistorter<double>(DISTORT_BSPLINE, 8, 4.0, true, p.x, p.y, cubes, nullptr);
  EXPECT_NEAR(p.x, 6 * g(1.0), 1e-12);
}

TEST(ApplyDistortion, UsesTheModelsFields) {
  DistortionModel model;
  model.type = DISTORT_POLY2;
  model.coeffs[0] = 0.1;
  model.center_x = 1.0;
  model.center_y = 0.0;
  model.r2max = 1.0;
  double x = 3.0, y = 0.0;  // 2 from the centre, r2 clamped to 1
  ApplyDistortion(model, x, y);
  // The offset of 2 from the centre is scaled by f = 1 + 0.1 * 1 = 1.1, then the centre's 1 is
  // added back.
  EXPECT_DOUBLE_EQ(x, 1.0 + 2.2);
  EXPECT_DOUBLE_EQ(y, 0.0);

  // clampR2 defaults to true. Turning it off lets r2 = 4 through, so f = 1.4 and the offset
  // becomes 2.8.
  model.clampR2 = false;
  x = 3.0;
  ApplyDistortion(model, x, y);
  EXPECT_DOUBLE_EQ(x, 1.0 + 2.8);
}

// Automatic differentiation: derivatives of the Jet instance against central differences
// of the double instance, in x, y, every coefficient and the centre.
using Jet = ceres::Jet<double, 23>;
// x is in slot 0 and y in slot 1. Coefficient j is in slot 2 + j, and the centre's x and y are in
// slots 18 and 19.
constexpr int kX = 0, kY = 1, kC = 2, kCentre = 18;

// Each input is seeded with its own unit derivative before the Jet instance runs. Then, for each
// of the 20 slots, the Jet derivative is compared with a central difference of the double instance
// that nudges only that slot's input by plus and minus 1e-6.
void CheckDerivatives(Distortion_Type type, const Coeffs& coeffs, Point at, const Point& centre, bool clampR2,
                      double r2max, const std::string& name) {
  SCOPED_TRACE(name);
  Jet x(at.x, kX), y(at.y, kY);
  Jet c[16], centreJet[2] = {Jet(centre.x, kCentre), Jet(centre.y, kCentre + 1)};
  for (int j = 0; j < 16; ++j) c[j] = Jet(coeffs.c[j], kC + j);
  PolyDistorter<Jet>(type, 8, r2max, clampR2, x, y, c, centreJet);

  auto evaluate = [&](int slot, double delta) {
    double p[2] = {at.x, at.y}, cc[16], ce[2] = {centre.x, centre.y};
    std::copy(coeffs.c, coeffs.c + 16, cc);
    // The slot picks the input the lambda nudges: the point for 0 and 1, a coefficient for 2..17,
    // the centre for 18 and 19.
    if (slot < kC) p[slot] += delta;
    else if (slot < kCentre) cc[slot - kC] += delta;
    else ce[slot - kCentre] += delta;
    PolyDistorter<double>(type, 8, r2max, clampR2, p[0], p[1], cc, ce);
    return Point{p[0], p[1]};
  };
  const Point plain = evaluate(0, 0.0);
  // The Jet's value part must equal the double result, which shows both instances took the same
  // branches.
  EXPECT_DOUBLE_EQ(x.a, plain.x);
  EXPECT_DOUBLE_EQ(y.a, plain.y);
  // With h = 1e-6 the central-difference error is of order h^2, plus rounding near 1e-10, well
  // inside the 1e-6 relative tolerance.
  const double h = 1e-6;
  for (int slot = 0; slot < 20; ++slot) {
    const Point up = evaluate(slot, h), down = evaluate(slot, -h);
    const double dx = (up.x - down.x) / (2 * h), dy = (up.y - down.y) / (2 * h);
    // A non-finite derivative stops this check at once.
    ASSERT_TRUE(std::isfinite(x.v[slot]) && std::isfinite(y.v[slot])) << "slot " << slot;
    EXPECT_NEAR(x.v[slot], dx, 1e-6 * (1 + std::fabs(dx))) << "slot " << slot;
    EXPECT_NEAR(y.v[slot], dy, 1e-6 * (1 + std::fabs(dy))) << "slot " << slot;
  }
}

TEST(PolyDistorter, JetDerivativesMatchFiniteDifferences) {
  const Coeffs general = {{0, 0.11}, {1, -0.032}, {2, 0.0071}, {3, -0.0043}, {4, 0.0012}, {5, 1.05},
                          {6, 0.97},  {7, 0.013},  {8, -0.021}, {9, 0.017},   {10, 0.009}};
  const Point centre = {0.05, -0.08};
  const Point at = {0.43, 0.31};
  for (Distortion_Type type :
       {DISTORT_POLY3_TANGENT_SCALED, DISTORT_POLY3, DISTORT_FOV3, DISTORT_RPOLY2_2, DISTORT_DPOLY4_SCALED,
        DISTORT_DPOLY4_PANELSCALE, DISTORT_DPOLY4_QUADRATIC_TILT, DISTORT_R1_POLY_4, DISTORT_EXTENDED_FTHETA}) {
    // With the centre removed, the point is (0.38, 0.39), so r2 is about 0.3. The clamp at 16
    // stays inactive, and every derivative still depends on the radius.
    CheckDerivatives(type, general, at, centre, true, 16.0, "type " + std::to_string(type));
  }
  const Coeffs spline = {{0, 1.0},  {1, 0.98}, {2, 0.95}, {3, 0.9},  {4, 0.86},
                         {5, 0.81}, {6, 0.78}, {7, 0.74}, {8, 0.7},  {9, 0.5}};
  // r2 of about 0.3 over r2max 0.5 puts t near 0.59, inside the spline. With n = 8, coefficients
  // c8 and c9 are never read, so their derivatives must come out 0.
  CheckDerivatives(DISTORT_BSPLINE, spline, at, centre, false, 0.5, "spline inside");
  // (0.9, -0.6) lies (0.85, -0.52) from the centre, so r2 is about 0.99 and t about 2. This
  // differentiates the linear extension.
  CheckDerivatives(DISTORT_BSPLINE, spline, {0.9, -0.6}, centre, false, 0.5, "spline extended");
  // Clamped: the factor no longer depends on the radius.
  CheckDerivatives(DISTORT_POLY3, general, {2.0, 1.5}, centre, true, 1.0, "clamped");
}

TEST(PolyDistorter, JetDerivativesAreFiniteAtTheCentre) {
  const Coeffs coeffs = {{0, 0.6}, {1, 0.2}, {2, -0.1}, {3, 0.05}};
  const Coeffs noFov = {{1, 0.2}, {2, -0.1}};
  const Point centre = {0.05, -0.08};
  for (Distortion_Type type :
       {DISTORT_FOV1, DISTORT_FOV2, DISTORT_FOV3, DISTORT_FTHETA, DISTORT_R1_POLY_4, DISTORT_EXTENDED_FTHETA,
        DISTORT_POLY3, DISTORT_BSPLINE}) {
    // The point equals the centre, so r2 is exactly 0 and each radius-dependent type takes its
    // zero branch. The finite differences step off the centre, so the limit derivatives must match
    // them.
    CheckDerivatives(type, coeffs, centre, centre, true, 16.0, "at the centre, type " + std::to_string(type));
  }
  for (Distortion_Type type : {DISTORT_FOV1, DISTORT_FOV2, DISTORT_FOV3}) {
    // With c0 = 0 away from the centre the atan quotient is 0/0 at every radius. Its limit branch
    // must still give the right derivative in c0, which is 0.
    CheckDerivatives(type, noFov, {0.4, 0.3}, centre, true, 16.0, "c0 = 0, type " + std::to_string(type));
  }
}

}  // namespace

}  // namespace tessen
