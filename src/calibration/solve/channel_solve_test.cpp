/*
 * Checks the channel fit against a synthetic eye whose true parameters are known. The
 * cost-function tests show the residual is zero at the normalisation pinhole and at the truth,
 * stays continuous where the eye rotation switches to its first-order form, and has automatic
 * derivatives that match central differences. The ChannelSolve fixture loads synthetic
 * correspondences into a CalibrationSolver and may displace dots first. It checks the start state,
 * both solve types, the empty-channel error, the two-stage solve, the outlier rule and its
 * re-solve, and the exported model and solve-points file.
 */
#include "calibration/solve/channel_solve.h"

#include <ceres/numeric_diff_cost_function.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <string>

#include "base/error.h"
#include "base/scoped_temp_dir.h"
#include "calibration/solve/calibration_solver.h"
#include "calibration/solve/channel_cost_functions.h"
#include "calibration/solve/testing/synthetic_eye_test_support.h"

namespace tessen {

namespace {

// Overlapping matches count too, since each search resumes one character after the last hit.
int CountOccurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Builds a DPOLY3 residual point for channel c. The pattern point is normalised as
// AddCorrespondences does it. The synthetic eye's camera pixel becomes normalised camera
// coordinates through the synthetic camera's intrinsics.
ChannelResidualPoint PointOf(const SyntheticEye& truth, int c, const cv::Point2d& pattern) {
  ChannelResidualPoint p;
  p.type = DISTORT_DPOLY3;
  p.W = truth.W;
  p.H = truth.H;
  NormalisePatternPoint(pattern.x, pattern.y, truth.W, truth.H, p.xp, p.yp);
  const cv::Point2d pixel = truth.CameraPixel(c, pattern, SyntheticCamera());
  const CameraIntrinsics camera = SyntheticCamera();
  p.xc = (pixel.x - camera.center_x) / camera.focal_x;
  p.yc = (pixel.y - camera.center_y) / camera.focal_y;
  return p;
}

// ---- cost functions ----------------------------------------------------------------------

TEST(ChannelCostFunctions, ZeroCoefficientsAndTheNormalisationPinholeGiveNoResidual) {
  const int W = 1200, H = 900;
  // Focus (600, 600) and pctr (600, 450) are the W/2-scaled normalisation, and xc = xp makes the
  // measured direction the undistorted pattern point, so both functors must return zero.
  const double focus[2] = {W / 2.0, W / 2.0}, pctr[2] = {W / 2.0, H / 2.0}, eye[3] = {0, 0, 0}, coeffs[16] = {};
  for (const cv::Point2d pattern : {cv::Point2d(20, 30), cv::Point2d(600, 450), cv::Point2d(1180.5, 870.25)}) {
    ChannelResidualPoint p;
    p.W = W;
    p.H = H;
    NormalisePatternPoint(pattern.x, pattern.y, W, H, p.xp, p.yp);
    p.xc = p.xp;
    p.yc = p.yp;
    double full[2], coeffsOnly[2];
    Resid_FocusPctrEyeCoeffsDctr{p}(focus, pctr, eye, coeffs, full);
    // The coefficient-only functor takes the same geometry as constants, and both forms must
    // agree.
    Resid_Coeffs{p, focus, pctr, eye}(coeffs, coeffsOnly);
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(full[k], 0.0, 1e-9);
      EXPECT_NEAR(coeffsOnly[k], 0.0, 1e-9);
    }
  }
}

// Each channel has its own pctr from ChannelPctr and its own coefficient row, while focus and eye
// are shared; every grid point must then fit to 1e-8.
TEST(ChannelCostFunctions, TrueParametersOfTheSyntheticEyeGiveNoResidual) {
  const SyntheticEye truth;
  for (int c = 0; c < kChannelCount; ++c) {
    double pctr[2];
    truth.ChannelPctr(c, pctr);
    for (const cv::Point2d& pattern : PatternGrid(truth.W, truth.H, 300, 40)) {
      double r[2];
      Resid_FocusPctrEyeCoeffsDctr{PointOf(truth, c, pattern)}(truth.focus, pctr, truth.eye, truth.coeffs[c], r);
      EXPECT_NEAR(r[0], 0.0, 1e-8);
      EXPECT_NEAR(r[1], 0.0, 1e-8);
    }
  }
}

// At |eye|^2 below epsilon the first-order rotation v + eye x v is used, just above it Rodrigues'
// formula; the two agree to first order, so the residual is continuous across the switch.
TEST(ChannelCostFunctions, RotationSwitchesToFirstOrderAtTheMachineEpsilon) {
  const SyntheticEye truth;
  ChannelResidualPoint p = PointOf(truth, 1, {300, 200});
  const double eps = std::numeric_limits<double>::epsilon();
  // 0.36 + 0.2304 + 0.4096 = 1, so |eye| equals theta.
  const double axis[3] = {0.6, -0.48, 0.64};  // unit length
  double residuals[2][2];
  for (int k = 0; k < 2; ++k) {
    // theta = sqrt(eps) * 0.999 gives |eye|^2 = 0.998 eps, below the switch; 1.001 gives 1.002
    // eps, above it.
    const double theta = std::sqrt(eps) * (k == 0 ? 0.999 : 1.001);  // just below, just above
    const double eye[3] = {axis[0] * theta, axis[1] * theta, axis[2] * theta};
    Resid_FocusPctrEyeCoeffsDctr{p}(truth.focus, truth.pctr, eye, truth.coeffs[1], residuals[k]);

    // The first-order prediction from the unrotated ray.
    const double v[3] = {p.xc, -p.yc, -1.0};
    const double X = v[0] + eye[1] * v[2] - eye[2] * v[1];
    const double Y = v[1] + eye[2] * v[0] - eye[0] * v[2];
    const double Z = v[2] + eye[0] * v[1] - eye[1] * v[0];
    double A[2], B[2];
    ChannelPrediction(p, truth.focus, truth.pctr, eye, truth.coeffs[1], A, B);
    // Both sides of the switch must match this first-order projection to 1e-9, since terms in
    // theta^2 are near 2e-16 here.
    EXPECT_NEAR(B[0], truth.pctr[0] + truth.focus[0] * X / -Z, 1e-9);
    EXPECT_NEAR(B[1], truth.pctr[1] - truth.focus[1] * Y / -Z, 1e-9);
  }
  // The eyes differ by 0.2% of 1.5e-8 rad: some 2e-8 display pixels.
  EXPECT_NEAR(residuals[0][0], residuals[1][0], 1e-7);
  EXPECT_NEAR(residuals[0][1], residuals[1][1], 1e-7);
}

// The automatic derivatives against Ceres's own central differences of the same functor.
template <typename Functor, int... Blocks>
void ExpectJacobiansMatchCentralDifferences(Functor* autoFunctor, Functor* numericFunctor,
                                            std::vector<double*> parameters) {
  // Each cost function owns its functor by default, so the two need separate heap objects.
  ceres::AutoDiffCostFunction<Functor, 2, Blocks...> autoCost(autoFunctor);
  ceres::NumericDiffCostFunction<Functor, ceres::CENTRAL, 2, Blocks...> numericCost(numericFunctor);
  // Each block's Jacobian holds 2 x size values, row-major, as Evaluate fills it.
  const int sizes[] = {Blocks...};
  std::vector<std::vector<double>> autoJ, numericJ;
  std::vector<double*> autoPtr, numericPtr;
  for (int size : sizes) {
    autoJ.emplace_back(2 * size);
    numericJ.emplace_back(2 * size);
  }
  for (size_t b = 0; b < autoJ.size(); ++b) {
    autoPtr.push_back(autoJ[b].data());
    numericPtr.push_back(numericJ[b].data());
  }
  double rA[2], rN[2];
  ASSERT_TRUE(autoCost.Evaluate(parameters.data(), rA, autoPtr.data()));
  ASSERT_TRUE(numericCost.Evaluate(parameters.data(), rN, numericPtr.data()));
  for (size_t b = 0; b < autoJ.size(); ++b) {
    for (size_t k = 0; k < autoJ[b].size(); ++k) {
      // The tolerance grows with the entry: a derivative of 1000 may differ by about 0.01.
      EXPECT_NEAR(autoJ[b][k], numericJ[b][k], 1e-5 * (1.0 + std::fabs(numericJ[b][k])))
          << "block " << b << " entry " << k;
    }
  }
  // Not every derivative may be zero, or the comparison proves nothing.
  double norm = 0.0;
  for (const auto& block : autoJ) {
    for (double v : block) norm += v * v;
  }
  EXPECT_GT(norm, 1.0);
}

TEST(ChannelCostFunctions, FullResidualDerivativesMatchCentralDifferences) {
  const SyntheticEye truth;
  // Away from the truth, so that no derivative hides behind a zero residual.
  double focus[2] = {690, 745}, pctr[2] = {640, 495}, eye[3] = {0.05, -0.01, 0.02};
  double coeffs[16] = {0.15, 0.08, 0.02};
  for (const cv::Point2d pattern : {cv::Point2d(100, 900), cv::Point2d(700, 480)}) {
    const ChannelResidualPoint p = PointOf(truth, 1, pattern);
    // Block sizes 2, 2, 3 and 16 follow the functor's argument order: focus, pctr, eye, coeffs.
    ExpectJacobiansMatchCentralDifferences<Resid_FocusPctrEyeCoeffsDctr, 2, 2, 3, 16>(
        new Resid_FocusPctrEyeCoeffsDctr(p), new Resid_FocusPctrEyeCoeffsDctr(p), {focus, pctr, eye, coeffs});
  }
}

TEST(ChannelCostFunctions, CoefficientResidualDerivativesMatchCentralDifferences) {
  const SyntheticEye truth;
  double coeffs[16] = {0.15, 0.08, 0.02};
  // coeffs persists across the loop. The DPOLY3 pass runs with indices 5, 7 and 9 still 0, and the
  // tilt pass sets them to 0.01 so it does not start from zero there.
  for (Distortion_Type type : {DISTORT_DPOLY3, DISTORT_DPOLY4_QUADRATIC_TILT}) {
    ChannelResidualPoint p = PointOf(truth, 0, {1100, 150});
    p.type = type;
    if (type == DISTORT_DPOLY4_QUADRATIC_TILT) coeffs[5] = coeffs[7] = coeffs[9] = 0.01;
    ExpectJacobiansMatchCentralDifferences<Resid_Coeffs, 16>(new Resid_Coeffs(p, truth.focus, truth.pctr, truth.eye),
                                                             new Resid_Coeffs(p, truth.focus, truth.pctr, truth.eye),
                                                             {coeffs});
  }
}

// ---- channel solve -----------------------------------------------------------------------

class ChannelSolveTest : public testing::Test {
 protected:
  void SetUp() override {
    // FillCorrespondences puts the synthetic eye's correspondences into solver_. Displace edits
    // them there and Loaded copies them, so a displacement must come before Loaded.
    pattern_ = PatternGrid(truth_.W, truth_.H, 80, 30);
    FillCorrespondences(solver_, truth_, pattern_);
  }

  // A solve state of green loaded with the synthetic correspondences.
  ChannelSolve Loaded(int c = kGreenChannel) const {
    ChannelSolve solve(truth_.W, truth_.H, solver_.camera, kChannelNames[c]);
    solve.AddCorrespondences(solver_.correspondences[c].patternPoints, solver_.correspondences[c].imagePoints);
    return solve;
  }

  // Moves the camera point of pattern point i by `shift` camera pixels in x.
  void Displace(int c, size_t i, double shift) { solver_.correspondences[c].imagePoints[i].x += shift; }

  // truth_ is declared before solver_, so it is built first and SyntheticSolver reads a complete
  // eye.
  SyntheticEye truth_;
  CalibrationSolver solver_ = SyntheticSolver(truth_);
  std::vector<cv::Point2d> pattern_;
};

TEST_F(ChannelSolveTest, StartsFromTheDisplayNormalisationPinhole) {
  // For 1200 x 900, focus (600, 600) is W/2 on both axes and pctr (600, 450) is the display
  // centre.
  const ChannelSolve solve(1200, 900, SyntheticCamera());
  EXPECT_EQ(solve.focus[0], 600.0);
  EXPECT_EQ(solve.focus[1], 600.0);
  EXPECT_EQ(solve.pctr[0], 600.0);
  EXPECT_EQ(solve.pctr[1], 450.0);
  for (double e : solve.eye) EXPECT_EQ(e, 1e-4);
  for (double c : solve.coeffs) EXPECT_EQ(c, 0.0);
  EXPECT_EQ(solve.type, DISTORT_DPOLY3);
  EXPECT_EQ(solve.nSplineCtrlPts, 8);
  EXPECT_EQ(solve.r2max, 16.0);
  EXPECT_EQ(solve.minR2, 99999.0);
  EXPECT_EQ(solve.maxR2, 0.0);
  EXPECT_FALSE(solve.useLoss);
  EXPECT_EQ(solve.lossParameter, 1.0);
}

TEST_F(ChannelSolveTest, FullSolveRecoversTheTrueEye) {
  std::string error;
  ChannelSolve solve = Loaded();
  testing::internal::CaptureStdout();
  // From the default start the full solve must reach the synthetic truth: the printed RMSE rounds
  // to 0.0000.
  ASSERT_TRUE(solve.Solve(SolveType::kFull, 0.0, false, &error)) << error;
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("solved, final cost (RMSE)=0.0000"), std::string::npos) << out;
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(solve.focus[k], truth_.focus[k], 1e-3);
    EXPECT_NEAR(solve.pctr[k], truth_.pctr[k], 1e-3);
  }
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(solve.eye[k], truth_.eye[k], 1e-6);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(solve.coeffs[k], truth_.coeffs[1][k], 1e-5);
}

TEST_F(ChannelSolveTest, CoefficientSolveLeavesFocusCentreAndEyeExactlyAsStored) {
  std::string error;
  ChannelSolve solve = Loaded();
  // The true geometry, but the model starts flat.
  std::copy(truth_.focus, truth_.focus + 2, solve.focus);
  std::copy(truth_.pctr, truth_.pctr + 2, solve.pctr);
  std::copy(truth_.eye, truth_.eye + 3, solve.eye);
  const ChannelSolve before = solve;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(solve.Solve(SolveType::kCoeffsOnly, 0.0, false, &error)) << error;
  testing::internal::GetCapturedStdout();
  // The comparison is bit-exact because a coefficient-only solve never registers these arrays with
  // Ceres, so not even a rounding change may show.
  EXPECT_EQ(std::memcmp(solve.focus, before.focus, sizeof solve.focus), 0);
  EXPECT_EQ(std::memcmp(solve.pctr, before.pctr, sizeof solve.pctr), 0);
  EXPECT_EQ(std::memcmp(solve.eye, before.eye, sizeof solve.eye), 0);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(solve.coeffs[k], truth_.coeffs[1][k], 1e-6);
}

TEST_F(ChannelSolveTest, AChannelWithoutCorrespondencesIsRefusedByName) {
  // An empty channel 2 makes stage 1 fail before any solving, and kChannelNames names it blue in
  // the message.
  solver_.correspondences[2] = {};
  ChannelSolve out(truth_.W, truth_.H, solver_.camera);
  testing::internal::CaptureStdout();
  std::string error;
  EXPECT_FALSE(solver_.SolveChannelTwoStage(out, 2, 0.85f, DISTORT_DPOLY3, false, &error));
  PrintError(error);  // as /calibrate prints it
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("ERROR:  No dot correspondences to solve the blue channel with.\n"), std::string::npos)
      << printed;
}

TEST_F(ChannelSolveTest, TwoStageSolveRecoversTheTrueEye) {
  std::string error;
  ChannelSolve out(truth_.W, truth_.H, solver_.camera);
  testing::internal::CaptureStdout();
  // verbose is true because the stage-2 heading is printed only then.
  ASSERT_TRUE(solver_.SolveChannelTwoStage(out, kGreenChannel, 0.85f, DISTORT_DPOLY3, true, &error)) << error;
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Initial solve with distortion DISTORT_DPOLY3 to get a rough center / max radius (channel 1):"),
            std::string::npos);
  EXPECT_NE(printed.find("Re-solve with DISTORT_DPOLY3, rough center, and cut-down radius"), std::string::npos);
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(out.focus[k], truth_.focus[k], 1e-3);
    EXPECT_NEAR(out.pctr[k], truth_.pctr[k], 1e-3);
  }
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(out.eye[k], truth_.eye[k], 1e-6);
  // The R^2 range covers every loaded point, also those beyond the stage-2 limit.
  double maxR2 = 0.0;
  for (size_t i = 0; i < out.patternPoints.size(); ++i) maxR2 = std::max(maxR2, out.R2(i));
  EXPECT_EQ(out.maxR2, maxR2);
  // Stage 2 reloads every pair and no dot is dropped, so the state keeps the whole grid.
  EXPECT_EQ(out.patternPoints.size(), pattern_.size());
}

// One row of the outlier table: how many dots are displaced, the cap given to RejectOutliers, the
// exact expected output and how many points must disappear.
struct OutlierCase {
  const char* name;
  int planted;
  int maxOutliers;
  const char* warning;
  size_t removed;
};

class OutlierRules : public ChannelSolveTest, public testing::WithParamInterface<OutlierCase> {};

TEST_P(OutlierRules, RemovesOnlyUpToTheMaximum) {
  const OutlierCase& row = GetParam();
  const size_t n = pattern_.size();
  // Planted dots sit at (k * 37 + 5) mod n and move 40 camera pixels in x; the same formula
  // rebuilds the set below.
  for (int k = 0; k < row.planted; ++k) Displace(kGreenChannel, (k * 37 + 5) % n, 40.0);
  ChannelSolve solve = Loaded();
  std::copy(truth_.focus, truth_.focus + 2, solve.focus);
  std::copy(truth_.pctr, truth_.pctr + 2, solve.pctr);
  std::copy(truth_.eye, truth_.eye + 3, solve.eye);
  // With the true parameters every undisplaced dot has a near-zero residual, so only planted dots
  // can exceed the 5-pixel threshold.
  std::copy(truth_.coeffs[1], truth_.coeffs[1] + 16, solve.coeffs);

  testing::internal::CaptureStdout();
  const int found = solve.RejectOutliers(5.0, row.maxOutliers);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), row.warning);
  // The count is returned whether or not the dots were removed.
  EXPECT_EQ(found, row.planted);
  EXPECT_EQ(solve.patternPoints.size(), n - row.removed);
  EXPECT_EQ(solve.cameraPoints.size(), solve.patternPoints.size());
  // The kept points still name the correspondences they came from.
  ASSERT_EQ(solve.sourceIndex.size(), solve.patternPoints.size());
  std::set<size_t> planted;
  for (int k = 0; k < row.planted; ++k) planted.insert((k * 37 + 5) % n);
  for (size_t i = 0; i < solve.sourceIndex.size(); ++i) {
    if (row.removed > 0) EXPECT_EQ(planted.count(solve.sourceIndex[i]), 0u) << i;
    // Strictly increasing source indices show that removal keeps the original order.
    if (i > 0) EXPECT_LT(solve.sourceIndex[i - 1], solve.sourceIndex[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ChannelSolve, OutlierRules,
    testing::Values(OutlierCase{"none", 0, 5, "", 0}, OutlierCase{"two_of_five", 2, 5, "WARNING: rejected 2 outliers\n", 2},
                    OutlierCase{"six_of_five", 6, 5, "WARNING: found too many outliers to reject ( 6 vs 5 )\n", 0},
                    OutlierCase{"any_of_zero", 1, 0, "WARNING: found too many outliers to reject ( 1 vs 0 )\n", 0}),
    [](const testing::TestParamInfo<OutlierCase>& info) { return std::string(info.param.name); });

// A model too simple for the lens misses the outer dots by a residual their neighbours share:
// those stay, and only a dot off on its own (a misread centroid) is an outlier.
TEST_F(ChannelSolveTest, AResidualTheNeighboursShareIsNoOutlier) {
  const size_t n = pattern_.size();
  const size_t planted = n / 2 + 3;
  Displace(kGreenChannel, planted, 40.0);
  ChannelSolve solve = Loaded();
  std::copy(truth_.focus, truth_.focus + 2, solve.focus);
  std::copy(truth_.pctr, truth_.pctr + 2, solve.pctr);
  std::copy(truth_.eye, truth_.eye + 3, solve.eye);
  std::copy(truth_.coeffs[1], truth_.coeffs[1] + 16, solve.coeffs);
  solve.coeffs[0] *= 1.05;  // the wrong profile: residuals grow smoothly towards the edge
  std::vector<double> lengths;
  for (size_t i = 0; i < n; ++i) {
    double r[2];
    ChannelResidual(solve.ResidualPoint(i), solve.focus, solve.pctr, solve.eye, solve.coeffs, r);
    if (i != planted) lengths.push_back(std::hypot(r[0], r[1]));
  }
  std::sort(lengths.begin(), lengths.end());
  // A threshold that a fifth of the dots exceed by the model's fault alone.
  const double threshold = lengths[lengths.size() * 4 / 5];
  ASSERT_GT(threshold, 0.5);

  testing::internal::CaptureStdout();
  // A cap of 1000 keeps the limit out of play, so the count reflects the neighbour rule alone.
  const int found = solve.RejectOutliers(threshold, 1000);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: rejected 1 outliers\n");
  EXPECT_EQ(found, 1);
  ASSERT_EQ(solve.sourceIndex.size(), n - 1);
  EXPECT_EQ(std::count(solve.sourceIndex.begin(), solve.sourceIndex.end(), planted), 0);
}

TEST_F(ChannelSolveTest, OutlierStepResolvesOnlyAfterARemoval) {
  std::string error;
  Displace(kGreenChannel, 7, 40.0);
  // Cap 5 removes the displaced dot and re-solves, giving two solve lines. Cap 0 finds it too
  // many, removes nothing and does not re-solve, giving one line.
  for (const auto& [maxOutliers, resolves] : {std::pair{5, true}, std::pair{0, false}}) {
    ChannelSolve solve = Loaded();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(solve.Solve(SolveType::kFull, 0.0, false, &error)) << error;
    ASSERT_TRUE(OutlierStep(solve, {true, maxOutliers, 5.0}, SolveType::kFull, 0.0, false, nullptr, &error)) << error;
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(CountOccurrences(printed, "RE-SOLVING DUE TO OUTLIER REMOVAL\n"), resolves ? 1 : 0) << printed;
    EXPECT_EQ(CountOccurrences(printed, "solved, final cost"), resolves ? 2 : 1);
    if (resolves) {
      // The re-solve without the displaced dot is exact again.
      EXPECT_NE(printed.rfind("solved, final cost (RMSE)=0.0000"), std::string::npos) << printed;
      EXPECT_NEAR(solve.focus[0], truth_.focus[0], 1e-3);
    }
  }
}

// A dot rejected in stage 1 is loaded again for stage 2 (and found again there).
TEST_F(ChannelSolveTest, AStageOneOutlierTakesPartInStageTwoAgain) {
  std::string error;
  // The grid point nearest the display centre, well inside the cut-down radius.
  size_t centre = 0;
  for (size_t i = 0; i < pattern_.size(); ++i) {
    // (640, 500) is the synthetic display's centre, W/2 = 640 and H/2 = 500 as the export checks
    // below use.
    if (cv::norm(pattern_[i] - cv::Point2d(640, 500)) < cv::norm(pattern_[centre] - cv::Point2d(640, 500))) centre = i;
  }
  Displace(kGreenChannel, centre, 40.0);
  solver_.outlierRejectionEnabled = true;
  solver_.maxOutliersToReject = 3;
  solver_.outlierErrorThreshold = 5.0;
  ChannelSolve out(truth_.W, truth_.H, solver_.camera);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(solver_.SolveChannelTwoStage(out, kGreenChannel, 0.85f, DISTORT_DPOLY3, false, &error)) << error;
  const std::string printed = testing::internal::GetCapturedStdout();
  // One rejection per stage: stage 2 reloads the dot that stage 1 removed, and finds it again.
  EXPECT_EQ(CountOccurrences(printed, "WARNING: rejected 1 outliers\n"), 2) << printed;
  // The final state lacks only the dot removed in stage 2.
  EXPECT_EQ(out.patternPoints.size(), pattern_.size() - 1);
  EXPECT_NEAR(out.focus[0], truth_.focus[0], 1e-3);
}

TEST_F(ChannelSolveTest, ExportAndSolvePointsDescribeTheCurrentState) {
  ChannelSolve solve = Loaded(0);
  // Red's own pctr and coefficient row, with the shared focus and eye, make the true red model.
  truth_.ChannelPctr(0, solve.pctr);
  std::copy(truth_.focus, truth_.focus + 2, solve.focus);
  std::copy(truth_.eye, truth_.eye + 3, solve.eye);
  std::copy(truth_.coeffs[0], truth_.coeffs[0] + 16, solve.coeffs);
  solve.r2max = 2.5;

  DistortionModel model;
  // Set before the export so the check below shows that ExportModel leaves it alone.
  model.clampR2 = false;
  solve.ExportModel(model);
  EXPECT_EQ(model.type, DISTORT_DPOLY3);
  EXPECT_EQ(model.r2max, 2.5);
  // Both axes divide by W/2 = 640, matching DistortionCentre's normalisation.
  EXPECT_DOUBLE_EQ(model.center_x, (solve.pctr[0] - 640.0) / 640.0);
  EXPECT_DOUBLE_EQ(model.center_y, (solve.pctr[1] - 500.0) / 640.0);
  EXPECT_EQ(model.coeffs[1], truth_.coeffs[0][1]);
  EXPECT_FALSE(model.clampR2);  // not the export's to set

  ScopedTempDir dir;
  const std::string path = dir.Path("solve_pts_red.txt");
  ASSERT_TRUE(solve.WriteSolvePoints(path));
  // Binary mode keeps any written CR in the line, where the check below would catch it.
  std::ifstream in(path, std::ios::binary);
  std::string line;
  size_t lines = 0;
  while (std::getline(in, line)) {
    double v[8];
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                          &v[6], &v[7]),
              8)
        << line;
    EXPECT_EQ(line.find('\r'), std::string::npos);
    // The truth predicts the measured direction: A and B agree to the printed precision.
    EXPECT_NEAR(v[4], v[6], 2e-6);
    EXPECT_NEAR(v[5], v[7], 2e-6);
    ++lines;
  }
  EXPECT_EQ(lines, pattern_.size());

  testing::internal::CaptureStdout();
  // The missing subdirectory makes the write fail, giving false and the warning line.
  EXPECT_FALSE(solve.WriteSolvePoints(dir.Path("missing/solve_pts_red.txt")));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING:  Could not create solve points file ( " + dir.Path("missing/solve_pts_red.txt") + " ), skipped.\n");
}

}  // namespace

}  // namespace tessen
