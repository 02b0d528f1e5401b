/*
 * Takes a rotation vector's length as its angle and divides by it for the axis; zero and NaN both
 * fail angle > 0.0, so both give the zero axis.
 */
#include "base/angle_axis.h"

#include <cmath>

namespace tessen {

double AngleAxisAngle(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

void AngleAxisAxis(const double v[3], double axis[3]) {
  const double angle = AngleAxisAngle(v);
  for (int i = 0; i < 3; ++i) axis[i] = angle > 0.0 ? v[i] / angle : 0.0;
}

}  // namespace tessen
