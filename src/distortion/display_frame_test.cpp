#include "distortion/display_frame.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>

#include "base/matrix_ops.h"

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

// The intrinsics stored in single precision, as the HMD file holds them.
Matrix33f Stored(const Matrix33& intrinsics) {
  Matrix33f stored;
  for (int i = 0; i < 9; ++i) stored.m[i] = static_cast<float>(intrinsics.m[i]);
  return stored;
}

struct PinholeCase {
  int W, H;
  double focus[2], pctr[2];
};
// Square, wide, tall and odd displays, centres off the middle on both sides.
const PinholeCase kPinholes[] = {{2160, 2160, {918.0, 905.5}, {1047.6, 1069.2}},
                                 {1280, 1000, {700, 730}, {652, 488}},
                                 {1440, 1600, {648, 720}, {701.25, 844.5}},
                                 {1001, 777, {2500.5, 2499.0}, {480.25, 401.75}}};

TEST(DisplayIntrinsics, AreTheProductNKMOfThePinhole) {
  for (const PinholeCase& c : kPinholes) {
    // The product written out with OpenCV's matrices.
    const cv::Matx33d N(2.0 / c.W, 0, -1, 0, -2.0 / c.H, 1, 0, 0, 1);
    const cv::Matx33d K(c.focus[0], 0, c.pctr[0], 0, c.focus[1], c.pctr[1], 0, 0, 1);
    const cv::Matx33d expected = N * K * cv::Matx33d::diag({1, -1, -1});
    const Matrix33 I = DisplayFrame{c.W, c.H}.IntrinsicsOfPinhole(c.focus, c.pctr);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(I.m[i], expected.val[i], 1e-15) << c.W << " x " << c.H << ", " << i;
  }
}

TEST(DisplayIntrinsics, TakeADisplayDirectionToNormalisedDisplayCoordinates) {
  const double focus[2] = {700, 730}, pctr[2] = {652, 488};
  const int W = 1280, H = 1000;
  const Matrix33 I = DisplayFrame{W, H}.IntrinsicsOfPinhole(focus, pctr);
  // Direction (X, Y, Z), y up and looking along -z, lands on the pinhole's display pixel B.
  const double d[3] = {0.2, -0.1, -1.3};
  double n[3];
  Transform(I, d, n);
  const double Bx = pctr[0] + focus[0] * d[0] / -d[2], By = pctr[1] - focus[1] * d[1] / -d[2];
  EXPECT_NEAR(n[0] / n[2], 2.0 * Bx / W - 1.0, 1e-12);
  EXPECT_NEAR(n[1] / n[2], 1.0 - 2.0 * By / H, 1e-12);
}

TEST(DisplayIntrinsics, ReadBackGivesThePinholeInBothPrecisionsAndBothVerticals) {
  for (const PinholeCase& c : kPinholes) {
    const DisplayFrame frame{c.W, c.H};
    const Matrix33f stored = Stored(frame.IntrinsicsOfPinhole(c.focus, c.pctr));
    EXPECT_EQ(stored.m[8], -1.0f);
    // Single-precision storage keeps about 7 digits of each entry: 1e-7 of the display size.
    const double tolerance = 1e-7 * std::max(c.W, c.H) * 4;
    const DisplayPinhole read = frame.PinholeOfIntrinsics(stored);
    const DisplayPinhole readSingle = frame.PinholeOfIntrinsics<float>(stored);
    for (const DisplayPinhole& p : {read, readSingle}) {
      for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(p.focus[i], c.focus[i], tolerance) << c.W << " x " << c.H << ", " << i;
        EXPECT_NEAR(p.pctr[i], c.pctr[i], tolerance) << c.W << " x " << c.H << ", " << i;
      }
      EXPECT_NEAR(p.pctrYUp, c.H - c.pctr[1], tolerance) << c.W << " x " << c.H;
    }
    // And stored again, the same single-precision entries.
    const Matrix33f again = Stored(frame.IntrinsicsOfPinhole(read.focus, read.pctr));
    for (int i = 0; i < 9; ++i) EXPECT_EQ(again.m[i], stored.m[i]) << c.W << " x " << c.H << ", " << i;
  }
}

TEST(DisplayIntrinsics, HandWrittenIdentityIsTheCentredPinholeOfHalfTheDisplay) {
  // K00 = K11 = 1, K02 = K12 = 0 on a 100 x 100 display: the projection
  // [[50, 0, 50], [0, 50, 50], [0, 0, 1]]. A third row of (0, 0, 1) is not read.
  const Matrix33f identity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  const DisplayFrame square{100, 100};
  for (const DisplayPinhole& p : {square.PinholeOfIntrinsics(identity), square.PinholeOfIntrinsics<float>(identity)}) {
    EXPECT_EQ(p.focus[0], 50.0);
    EXPECT_EQ(p.focus[1], 50.0);
    EXPECT_EQ(p.pctr[0], 50.0);
    EXPECT_EQ(p.pctr[1], 50.0);
    EXPECT_EQ(p.pctrYUp, 50.0);
  }
  // A positive I12 puts the centre below the middle: 45 rows down from the top edge, 15 above
  // the bottom one.
  const Matrix33f up = {{1, 0, 0, 0, 1, 0.5f, 0, 0, -1}};
  const DisplayPinhole p = DisplayFrame{100, 60}.PinholeOfIntrinsics(up);
  EXPECT_EQ(p.pctr[1], 45.0);
  EXPECT_EQ(p.pctrYUp, 15.0);
}

TEST(DisplayIntrinsics, SinglePrecisionRoundsEachProductToAFloat) {
  // (1 - 0.1f) W is not a float for W = 2160; the single-precision read rounds it, as the
  // predistortion's map has always done, the double read does not.
  const Matrix33f I = {{0.85f, 0, 0.1f, 0, 0.85f, -0.1f, 0, 0, 1}};
  const DisplayFrame frame{2160, 2160};
  const DisplayPinhole single = frame.PinholeOfIntrinsics<float>(I), full = frame.PinholeOfIntrinsics(I);
  for (double v : {single.focus[0], single.pctr[0], single.focus[1], single.pctr[1], single.pctrYUp})
    EXPECT_EQ(2 * v, double(float(2 * v))) << v;
  EXPECT_NE(2 * full.pctr[0], double(float(2 * full.pctr[0])));
  EXPECT_NEAR(single.pctr[0], full.pctr[0], 1e-4);
}

}  // namespace

}  // namespace tessen
