// The display matrices of the per-eye solve (CalibrationSolver::SolveCalibration).
#pragma once

#include "base/matrix.h"

namespace tessen {

// The rotation matrix of an angle-axis vector: Rodrigues' formula, or I + [v]x when |v|^2 is at
// or below the double machine epsilon.
Matrix33 AngleAxisMatrix(const double v[3]);

// Euler angles (a, b, c) in degrees of a rotation Q: b = -asin(Q20),
// a = atan2(Q21 / cos b, Q22 / cos b), c = atan2(Q10 / cos b, Q00 / cos b); near the poles
// (|Q20 -/+ 1| <= 2^-23) c = 0, a = atan2(Q01, Q02), b = +90 for Q20 near -1, -90 near +1.
void EulerAnglesDegrees(const Matrix33& Q, double angles[3]);

// Prints "display from eyeball:\n" and "    %f degrees around ( %f , %f , %f )\n": the angle of
// the angle-axis vector `eye` in degrees and its unit axis. No rotation prints the axis (0, 0, 0).
void PrintDisplayFromEyeball(const double eye[3]);

}  // namespace tessen
