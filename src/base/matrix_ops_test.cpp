#include "base/matrix_ops.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace tessen {

namespace {

// OpenCV's fixed-size matrices are the oracle.
cv::Matx33d ToCv(const Matrix33& a) { return cv::Matx33d(a.m); }

cv::Matx44d ToCv(const Matrix34& a) {
  const double* r = a.R.m;
  return cv::Matx44d(r[0], r[1], r[2], a.t[0], r[3], r[4], r[5], a.t[1], r[6], r[7], r[8], a.t[2], 0, 0, 0, 1);
}

void ExpectNear(const cv::Matx33d& expected, const Matrix33& actual, double tolerance) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(expected.val[i], actual.m[i], tolerance) << "entry " << i;
}

void ExpectNear(const cv::Matx44d& expected, const Matrix34& actual, double tolerance) {
  const cv::Matx44d a = ToCv(actual);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected.val[i], a.val[i], tolerance) << "entry " << i;
}

const Matrix33 kA = {{2, -1, 0.5, 0.25, 3, -2, 1, 0.75, 4}};
const Matrix33 kB = {{0.5, 1.5, -1, 2, 0, 1, -0.25, 1, 3}};
const Matrix34 kT = {kA, {0.1, -0.2, 1.5}};
const Matrix34 kU = {kB, {-3, 2, 0.25}};

TEST(MatrixOps, ProductDeterminantAndInverseAgreeWithOpenCv) {
  ExpectNear(ToCv(kA) * ToCv(kB), Multiply(kA, kB), 1e-12);
  EXPECT_NEAR(Determinant(kA), cv::determinant(ToCv(kA)), 1e-12);
  ExpectNear(ToCv(kA).inv(cv::DECOMP_LU), Inverse(kA), 1e-12);
  ExpectNear(cv::Matx33d::eye(), Multiply(kA, Inverse(kA)), 1e-12);
}

TEST(MatrixOps, SinglePrecisionFormsComputeInSinglePrecision) {
  // 1 + 2^-30 is lost in a float sum, kept in a double one.
  const float tiny = 1.0f / (1 << 30);
  const Matrix33f a = {{1, tiny, 0, 0, 1, 0, 0, 0, 1}};
  const Matrix33f b = {{1, 0, 0, 1, 1, 0, 0, 0, 1}};
  const Matrix33f p = Multiply(a, b);
  EXPECT_EQ(p.m[0], 1.0f);  // 1*1 + 2^-30*1 rounds to 1 in float
  const Matrix33 wide = Multiply(Widen(a), Widen(b));
  EXPECT_NE(wide.m[0], 1.0);

  Matrix33f af;
  for (int i = 0; i < 9; ++i) af.m[i] = float(kA.m[i]);
  const Matrix33 inv = Widen(Inverse(af));
  ExpectNear(ToCv(kA).inv(), inv, 1e-6);
  EXPECT_NEAR(Determinant(af), Determinant(kA), 1e-5);
}

TEST(MatrixOps, InverseDividesEachCofactorByTheDeterminant) {
  // k*I has cofactors k^2 and determinant k^3, so each diagonal entry of the inverse is exactly
  // 1/k and one division rounds it once; multiplying by a rounded 1/k^3 instead misses by an
  // ulp for these k.
  for (float k : {13.0f, 15.0f, 26.0f}) {
    const Matrix33f inv = Inverse(Matrix33f{{k, 0, 0, 0, k, 0, 0, 0, k}});
    for (int i : {0, 4, 8}) EXPECT_EQ(inv.m[i], 1.0f / k) << "k " << k;
  }
  const double k = 21;
  const Matrix33 inv = Inverse(DiagonalMatrix33(k, k, k));
  for (int i : {0, 4, 8}) EXPECT_EQ(inv.m[i], 1.0 / k);
  const Matrix34 t = Inverse(Matrix34{DiagonalMatrix33(k, k, k), {1, 2, 3}});
  EXPECT_EQ(t.R.m[0], 1.0 / k);
}

TEST(MatrixOps, CompositionAndInverseOfTransformsMatchHomogeneousMatrices) {
  ExpectNear(ToCv(kT) * ToCv(kU), Compose(kT, kU), 1e-12);
  // The general inverse, also for a matrix that is not a rotation.
  ExpectNear(ToCv(kT).inv(cv::DECOMP_LU), Inverse(kT), 1e-12);
  const Matrix34 m = Multiply(kB, kT);
  const Matrix34 asTransform = Compose(Matrix34{kB, {0, 0, 0}}, kT);
  ExpectNear(ToCv(asTransform), m, 1e-12);
}

TEST(MatrixOps, SingularInverseFollowsFloatingPointRules) {
  const Matrix33 singular = {{1, 2, 3, 2, 4, 6, 0, 0, 1}};
  const Matrix33 inv = Inverse(singular);
  bool anyNonFinite = false;
  for (double v : inv.m) anyNonFinite |= !std::isfinite(v);
  EXPECT_TRUE(anyNonFinite);
}

}  // namespace

}  // namespace tessen
