#include "calibration/solve/cross_validation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calibration/solve/channel_solve.h"
#include "calibration/solve/testing/synthetic_eye_test_support.h"

namespace tessen {

namespace {

constexpr int kGreen = 1;

// The green channel's final fit of the synthetic eye with its true geometry, from a grid of
// dots whose pattern IDs are their grid order; the camera points of the dots with odd IDs are
// scaled by 1 + `oddScale` about the camera's centre, as if that half saw a stronger lens.
struct HalvesFixture {
  SyntheticEye truth;
  CalibrationSolver solver = SyntheticSolver(truth);
  ChannelSolve fit{truth.W, truth.H, solver.camera, "green"};
  std::vector<cv::Point2f> covered;

  explicit HalvesFixture(double oddScale) {
    FillCorrespondences(solver, truth, PatternGrid(truth.W, truth.H, 60, 250));
    ChannelCorrespondences& data = solver.correspondences[kGreen];
    const cv::Point2d centre(solver.camera.center_x, solver.camera.center_y);
    for (size_t i = 1; i < data.imagePoints.size(); i += 2) {
      data.imagePoints[i] = centre + (data.imagePoints[i] - centre) * (1 + oddScale);
    }
    std::copy(truth.focus, truth.focus + 2, fit.focus);
    std::copy(truth.pctr, truth.pctr + 2, fit.pctr);
    std::copy(truth.eye, truth.eye + 3, fit.eye);
    fit.type = DISTORT_DPOLY3;
    fit.AddCorrespondences(data.patternPoints, data.imagePoints);
    testing::internal::CaptureStdout();
    fit.ReportR2Range();
    fit.r2max = fit.maxR2;
    std::string error;
    EXPECT_TRUE(fit.Solve(SolveType::kCoeffsOnly, 0.0, false, &error)) << error;
    testing::internal::GetCapturedStdout();
    // The covered area: the grid's box, rows downward.
    covered = {{250, 250}, {float(truth.W - 250), 250}, {float(truth.W - 250), float(truth.H - 250)},
               {250, float(truth.H - 250)}};
  }
};

}  // namespace

TEST(CrossValidation, SplitsByPatternIdParityIntoDisjointHalves) {
  HalvesFixture f(0.0);
  // Drop some dots, as outlier rejection would, so that point index and pattern ID part.
  ChannelSolve& fit = f.fit;
  for (size_t i : {9u, 4u, 1u}) {
    fit.patternPoints.erase(fit.patternPoints.begin() + i);
    fit.cameraPoints.erase(fit.cameraPoints.begin() + i);
    fit.sourceIndex.erase(fit.sourceIndex.begin() + i);
  }
  ChannelCorrespondences& data = f.solver.correspondences[kGreen];
  for (int& id : data.patternIds) id += 1000;
  std::vector<size_t> halves[2];
  SplitByPatternId(fit, data, halves);
  EXPECT_EQ(halves[0].size() + halves[1].size(), fit.patternPoints.size());
  for (int h = 0; h < 2; ++h) {
    for (size_t i : halves[h]) EXPECT_EQ(data.patternIds[fit.sourceIndex[i]] % 2, h) << i;
  }
  // Source 1 was dropped: the first odd ID is source 3, now point 2.
  EXPECT_EQ(halves[1][0], 2u);
  EXPECT_EQ(fit.sourceIndex[halves[1][0]], 3u);
}

TEST(CrossValidation, HalvesOfAnExactFitAgreeAndHalvesSeeingDifferentLensesDoNot) {
  HalvesFixture exact(0.0);
  CrossValidation v;
  std::string error;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(CrossValidateChannel(exact.fit, exact.solver.correspondences[kGreen], exact.covered, v, &error)) << error;
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(v.computed);
  EXPECT_EQ(v.dotsEven + v.dotsOdd, static_cast<int>(exact.fit.patternPoints.size()));
  EXPECT_GT(v.coveredPoints, 100);
  EXPECT_LT(v.disagreementMax, 1e-4);
  EXPECT_LT(v.heldOutMax, 1e-4);

  // The odd half sees the lens 1 % stronger: its dots lie up to a few display pixels further
  // out. Each half fits its own lens; they differ by that, and each misses the other's dots.
  HalvesFixture shifted(0.01);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(CrossValidateChannel(shifted.fit, shifted.solver.correspondences[kGreen], shifted.covered, v, &error))
      << error;
  testing::internal::GetCapturedStdout();
  EXPECT_GT(v.disagreementMax, 1.0) << v.disagreementRms;
  EXPECT_LT(v.disagreementMax, 6.0);
  EXPECT_GT(v.heldOutRms, 0.5 * v.disagreementRms) << v.heldOutMax;
}

TEST(CrossValidation, AHalfTooSmallForTheModelIsRefused) {
  HalvesFixture f(0.0);
  ChannelSolve& fit = f.fit;
  fit.patternPoints.resize(3);
  fit.cameraPoints.resize(3);
  fit.sourceIndex.resize(3);  // IDs 0, 1, 2: one odd dot, 2 residual values for 3 coefficients
  CrossValidation v;
  std::string error;
  EXPECT_FALSE(CrossValidateChannel(fit, f.solver.correspondences[kGreen], f.covered, v, &error));
  EXPECT_EQ(error, "2 residual values for 3 parameters");
  EXPECT_FALSE(v.computed);
}

}  // namespace tessen
