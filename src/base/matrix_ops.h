// The small matrix operations the distortion map is built from.
//
// Matrix33 / Matrix33f are 3x3 in row order; a Matrix34 [R | t] is the rigid transform
// x -> R*x + t. Inverses use the adjugate over the determinant and do not test for a
// singular matrix: the result then follows floating-point rules (infinities, NaN).
#pragma once

#include "base/matrix.h"

namespace tessen {

Matrix33 IdentityMatrix33();
Matrix33 DiagonalMatrix33(double d0, double d1, double d2);

// Every entry widened to 64-bit.
Matrix33 Widen(const Matrix33f& a);

// A*B in 64-bit.
Matrix33 Multiply(const Matrix33& a, const Matrix33& b);
// A*B with every product and sum in 32-bit.
Matrix33f Multiply(const Matrix33f& a, const Matrix33f& b);

double Determinant(const Matrix33& a);
float Determinant(const Matrix33f& a);

// adj(A) / det(A), in the precision of the argument.
Matrix33 Inverse(const Matrix33& a);
Matrix33f Inverse(const Matrix33f& a);

// A ∘ B = [A.R*B.R | A.R*B.t + A.t]: apply B, then A.
Matrix34 Compose(const Matrix34& a, const Matrix34& b);

// M applied to a transform: [M*T.R | M*T.t].
Matrix34 Multiply(const Matrix33& m, const Matrix34& t);

// [R^-1 | -R^-1*t], with R^-1 the general inverse above (not the transpose).
Matrix34 Inverse(const Matrix34& a);

// M*v for a column vector v.
void Transform(const Matrix33& m, const double v[3], double out[3]);

}  // namespace tessen
