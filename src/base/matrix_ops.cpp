/*
 * Implements the 3x3 and rigid-transform operations declared in matrix_ops.h. Each 3x3 operation
 * is one template, instantiated for the double and float matrices, and its scalar type S sets the
 * precision of every intermediate. The Matrix34 operations are built on the 3x3 ones: they work on
 * the rotation part and then set the translation with Transform.
 */
#include "base/matrix_ops.h"

namespace tessen {

namespace {

// Shared by both precisions so that the 32-bit form really computes in 32-bit.
template <typename M, typename S>
M MultiplyT(const M& a, const M& b) {
  M r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // The sum is accumulated in S rather than a wider type, so the float instantiation rounds
      // after each product and sum.
      S sum = a.m[i * 3 + 0] * b.m[0 * 3 + j];
      sum += a.m[i * 3 + 1] * b.m[1 * 3 + j];
      sum += a.m[i * 3 + 2] * b.m[2 * 3 + j];
      r.m[i * 3 + j] = sum;
    }
  }
  return r;
}

template <typename M, typename S>
S DeterminantT(const M& a) {
  // Cofactor expansion along the first row.
  const S* m = a.m;
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
         m[2] * (m[3] * m[7] - m[4] * m[6]);
}

template <typename M, typename S>
M InverseT(const M& a) {
  const S* m = a.m;
  // Each cofactor divided by the determinant (not multiplied by its reciprocal, which rounds
  // twice).
  const S det = DeterminantT<M, S>(a);
  M r;
  // Transposed cofactors.
  r.m[0] = (m[4] * m[8] - m[5] * m[7]) / det;
  // Entry (0,1) of the inverse takes the cofactor of entry (1,0); every off-diagonal pair is
  // swapped this way.
  r.m[1] = (m[2] * m[7] - m[1] * m[8]) / det;
  r.m[2] = (m[1] * m[5] - m[2] * m[4]) / det;
  r.m[3] = (m[5] * m[6] - m[3] * m[8]) / det;
  r.m[4] = (m[0] * m[8] - m[2] * m[6]) / det;
  r.m[5] = (m[2] * m[3] - m[0] * m[5]) / det;
  r.m[6] = (m[3] * m[7] - m[4] * m[6]) / det;
  r.m[7] = (m[1] * m[6] - m[0] * m[7]) / det;
  r.m[8] = (m[0] * m[4] - m[1] * m[3]) / det;
  return r;
}

}  // namespace

Matrix33 IdentityMatrix33() { return DiagonalMatrix33(1, 1, 1); }

Matrix33 DiagonalMatrix33(double d0, double d1, double d2) { return {{d0, 0, 0, 0, d1, 0, 0, 0, d2}}; }

Matrix33 Widen(const Matrix33f& a) {
  Matrix33 r;
  for (int i = 0; i < 9; ++i) r.m[i] = a.m[i];
  return r;
}

Matrix33 Multiply(const Matrix33& a, const Matrix33& b) { return MultiplyT<Matrix33, double>(a, b); }
Matrix33f Multiply(const Matrix33f& a, const Matrix33f& b) { return MultiplyT<Matrix33f, float>(a, b); }

double Determinant(const Matrix33& a) { return DeterminantT<Matrix33, double>(a); }
float Determinant(const Matrix33f& a) { return DeterminantT<Matrix33f, float>(a); }

Matrix33 Inverse(const Matrix33& a) { return InverseT<Matrix33, double>(a); }
Matrix33f Inverse(const Matrix33f& a) { return InverseT<Matrix33f, float>(a); }

void Transform(const Matrix33& m, const double v[3], double out[3]) {
  const double x = v[0], y = v[1], z = v[2];
  out[0] = m.m[0] * x + m.m[1] * y + m.m[2] * z;
  out[1] = m.m[3] * x + m.m[4] * y + m.m[5] * z;
  out[2] = m.m[6] * x + m.m[7] * y + m.m[8] * z;
}

Matrix34 Compose(const Matrix34& a, const Matrix34& b) {
  Matrix34 r;
  r.R = Multiply(a.R, b.R);
  // The composed translation is a.R*b.t + a.t. With both rotations the identity, a.t (1,0,0) and
  // b.t (0,2,0) give (1,2,0).
  Transform(a.R, b.t, r.t);
  for (int i = 0; i < 3; ++i) r.t[i] += a.t[i];
  return r;
}

Matrix34 Multiply(const Matrix33& m, const Matrix34& t) {
  Matrix34 r;
  r.R = Multiply(m, t.R);
  // Unlike Compose, no translation is added: m acts as a pure linear map.
  Transform(m, t.t, r.t);
  return r;
}

Matrix34 Inverse(const Matrix34& a) {
  Matrix34 r;
  r.R = Inverse(a.R);
  // From y = R*x + t follows x = R^-1*y - R^-1*t, so the inverse rotation is applied to t and the
  // result negated.
  Transform(r.R, a.t, r.t);
  for (double& v : r.t) v = -v;
  return r;
}

}  // namespace tessen
