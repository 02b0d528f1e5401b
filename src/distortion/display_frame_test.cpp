#include "distortion/display_frame.h"

#include <gtest/gtest.h>

namespace tessen {

namespace {

TEST(DisplayFrame, BothAxesAreScaledByHalfTheWidthAboutTheCentre) {
  // A 1280 x 1000 display: the centre is 0, the corners (+-1, +-1000/1280), a pixel W/2 across.
  const DisplayFrame frame{1280, 1000};
  const struct {
    double x, y, nx, ny;
  } cases[] = {{640, 500, 0, 0},         {0, 0, -1, -0.78125},      {1280, 1000, 1, 0.78125},
               {960, 180, 0.5, -0.5},    {800, 500, 0.25, 0}, {-640, 1140, -2, 1}};
  for (const auto& c : cases) {
    double nx, ny, x, y;
    frame.ToNormalized(c.x, c.y, nx, ny);
    EXPECT_EQ(nx, c.nx) << c.x << ", " << c.y;
    EXPECT_EQ(ny, c.ny) << c.x << ", " << c.y;
    frame.ToPixels(nx, ny, x, y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
  EXPECT_EQ(frame.ToPixelLength(0.25), 160.0);
  // An odd width is halved exactly, not rounded.
  double nx, ny;
  DisplayFrame{5, 3}.ToNormalized(2.5, 1.5, nx, ny);
  EXPECT_EQ(nx, 0.0);
  EXPECT_EQ(ny, 0.0);
}

TEST(DisplayFrame, CentreShiftIsTheModelCentresApartInPixels) {
  // Two channels fitted with projection centres 1.5 and -0.75 pixels apart: the models' centres
  // are those centres in the frame, and the shift gives the pixels back.
  const DisplayFrame frame{2160, 1200};
  DistortionModel green, red;
  frame.ToNormalized(1080.0 + 3.0, 600.0 - 2.0, green.center_x, green.center_y);
  frame.ToNormalized(1080.0 + 4.5, 600.0 - 2.75, red.center_x, red.center_y);
  double dx, dy;
  frame.CentreShift(red, green, dx, dy);
  EXPECT_NEAR(dx, 1.5, 1e-12);
  EXPECT_NEAR(dy, -0.75, 1e-12);
  frame.CentreShift(green, green, dx, dy);
  EXPECT_EQ(dx, 0.0);
  EXPECT_EQ(dy, 0.0);
}

}  // namespace

}  // namespace tessen
