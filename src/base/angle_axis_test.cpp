/*
 * Checks the angle and axis of a 3-4-5 vector, and that zero, negative zero and NaN vectors all
 * give the zero axis.
 */
#include "base/angle_axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tessen {

namespace {

TEST(AngleAxis, AngleIsTheLengthAndAxisTheDirection) {
  // 0.3² + 0.4² = 0.25, so the angle is 0.5 and the axis is (0, -0.6, 0.8).
  const double v[3] = {0.0, -0.3, 0.4};
  EXPECT_DOUBLE_EQ(AngleAxisAngle(v), 0.5);
  double axis[3];
  AngleAxisAxis(v, axis);
  EXPECT_DOUBLE_EQ(axis[0], 0.0);
  EXPECT_DOUBLE_EQ(axis[1], -0.6);
  EXPECT_DOUBLE_EQ(axis[2], 0.8);
}

TEST(AngleAxis, NoTurnHasTheZeroAxisNotNonNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double zero[3] = {0.0, 0.0, 0.0}, negativeZero[3] = {-0.0, 0.0, -0.0}, broken[3] = {nan, 0.0, 0.0};
  for (const double* v : {zero, negativeZero, broken}) {
    // Pre-filled with NaN so an element left unwritten fails the check.
    double axis[3] = {nan, nan, nan};
    AngleAxisAxis(v, axis);
    for (double a : axis) EXPECT_EQ(a, 0.0);
  }
  EXPECT_EQ(AngleAxisAngle(zero), 0.0);
}

}  // namespace

}  // namespace tessen
