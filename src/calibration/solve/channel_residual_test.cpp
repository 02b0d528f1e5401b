#include "calibration/solve/channel_residual.h"

#include <gtest/gtest.h>

namespace tessen {

namespace {

// Zero coefficients of a model whose factor is then 1, no eye rotation and the ideal pinhole
// of the normalisation itself: the camera sees the pattern point where it is drawn.
TEST(ChannelResidual, IdealPinholeWithIdentityModelHasNoResidual) {
  const int W = 1200, H = 900;
  const double focus[2] = {W / 2.0, W / 2.0}, pctr[2] = {W / 2.0, H / 2.0}, eye[3] = {0, 0, 0};
  const double coeffs[16] = {};
  for (const auto& [px, py] : {std::pair{100.0, 50.0}, {600.0, 450.0}, {1150.5, 880.25}}) {
    ChannelResidualPoint p;
    p.type = DISTORT_DPOLY3;
    p.W = W;
    p.H = H;
    NormalisePatternPoint(px, py, W, H, p.xp, p.yp);
    p.xc = p.xp;
    p.yc = p.yp;
    double A[2], B[2], r[2];
    ChannelPrediction(p, focus, pctr, eye, coeffs, A, B);
    EXPECT_NEAR(A[0], px, 1e-9);
    EXPECT_NEAR(A[1], H - py, 1e-9);  // pattern y runs upward, display rows downward
    ChannelResidual(p, focus, pctr, eye, coeffs, r);
    EXPECT_NEAR(r[0], 0.0, 1e-9);
    EXPECT_NEAR(r[1], 0.0, 1e-9);
  }
}

}  // namespace

}  // namespace tessen
