// An angle-axis rotation vector v: its direction is the axis, its length the angle in radians.
#pragma once

namespace tessen {

constexpr double kDegreesPerRadian = 57.29577951308232;

// The angle |v| = sqrt(v0^2 + v1^2 + v2^2), in radians.
double AngleAxisAngle(const double v[3]);

// The unit axis v / |v|. The zero vector, a turn by nothing, has no axis: it gives (0, 0, 0),
// as does a vector whose length is not a positive number.
void AngleAxisAxis(const double v[3], double axis[3]);

}  // namespace tessen
