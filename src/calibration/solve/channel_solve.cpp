/*
 * Fits one colour channel's display pinhole (focus, pctr, eye rotation) and lens coefficients to
 * dot correspondences with Ceres, then checks and reports the fit. AddCorrespondences fills three
 * parallel vectors (normalised pattern points, normalised camera points, source indices), and
 * every later step reads them by the same i, so they must grow, shrink and be cleared together.
 * Solve turns each point within the R^2 limit into a residual block built from ResidualPoint and,
 * on convergence, refreshes minR2/maxR2. RejectOutliers compacts the vectors and OutlierStep
 * re-solves after a removal. SolveChannelTwoStage chains these: a fit over every point, then one
 * inside a radius taken from stage 1's maxR2.
 */
#include "calibration/solve/channel_solve.h"

#include <ceres/loss_function.h>
#include <ceres/problem.h>
#include <ceres/solver.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "base/error.h"
#include "base/file_io.h"
#include "base/path.h"
#include "calibration/report/calibration_verdict.h"
#include "calibration/solve/calibration_solver.h"
#include "calibration/solve/channel_cost_functions.h"
#include "distortion/display_frame.h"
#include "distortion/distortion_type_names.h"

namespace tessen {

// For a 1200 x 900 display this starts at focus (600, 600) and pctr (600, 450): the W/2 scale on
// both axes and the display centre, so with zero coefficients the fit starts at the
// normalisation's own pinhole.
ChannelSolve::ChannelSolve(int width, int height, const CameraIntrinsics& cameraIntrinsics, const std::string& name)
    : W(width),
      H(height),
      camera(cameraIntrinsics),
      channelName(name),
      focus{0.5 * width, 0.5 * width},
      pctr{0.5 * width, 0.5 * height},
      eye{1e-4, 1e-4, 1e-4},
      coeffs{} {}

void ChannelSolve::AddCorrespondences(const std::vector<cv::Point2d>& patternPixels,
                                      const std::vector<cv::Point2d>& imagePixels) {
  // Pairs are matched by index, and entries beyond the shorter vector are ignored. Camera pixels
  // become normalised camera coordinates, (u - center_x) / focal_x and likewise for y, and i is
  // recorded so each point still names its input position after rejection drops others.
  for (size_t i = 0; i < patternPixels.size() && i < imagePixels.size(); ++i) {
    cv::Point2d p;
    NormalisePatternPoint(patternPixels[i].x, patternPixels[i].y, W, H, p.x, p.y);
    patternPoints.push_back(p);
    cameraPoints.emplace_back((imagePixels[i].x - camera.center_x) / camera.focal_x,
                              (imagePixels[i].y - camera.center_y) / camera.focal_y);
    sourceIndex.push_back(i);
  }
}

// All three vectors are cleared together to keep them parallel.
void ChannelSolve::ClearCorrespondences() {
  patternPoints.clear();
  cameraPoints.clear();
  sourceIndex.clear();
}

// The centre follows pctr: with W = 1280, H = 1000 and pctr (640, 500) it is (0, 0), and pctr
// (704, 500) gives (0.1, 0).
void ChannelSolve::DistortionCentre(double& dx, double& dy) const {
  DisplayFrame{W, H}.ToNormalized(pctr[0], pctr[1], dx, dy);
}

// The centre is recomputed from the current pctr on each call, so R^2 values shift whenever a full
// solve moves pctr.
double ChannelSolve::R2(size_t i) const {
  double dx, dy;
  DistortionCentre(dx, dy);
  const double x = patternPoints[i].x - dx, y = patternPoints[i].y - dy;
  return x * x + y * y;
}

// With no points the range keeps its start values (99999, 0), so a radius later taken from maxR2
// is 0.
void ChannelSolve::ReportR2Range(bool print) {
  double lo = 99999.0, hi = 0.0;
  for (size_t i = 0; i < patternPoints.size(); ++i) {
    const double r2 = R2(i);
    lo = std::min(lo, r2);
    hi = std::max(hi, r2);
  }
  minR2 = lo;
  maxR2 = hi;
  if (print) std::printf("min, max R2 is:  %f  %f\n", minR2, maxR2);
}

// Model settings are read at call time, so changing type, nSplineCtrlPts or r2max after loading
// affects every later residual, prediction and rejection.
ChannelResidualPoint ChannelSolve::ResidualPoint(size_t i) const {
  ChannelResidualPoint p;
  p.type = type;
  p.nSplineCtrlPts = nSplineCtrlPts;
  p.r2max = r2max;
  p.xp = patternPoints[i].x;
  p.yp = patternPoints[i].y;
  p.xc = cameraPoints[i].x;
  p.yc = cameraPoints[i].y;
  p.W = W;
  p.H = H;
  return p;
}

bool ChannelSolve::Solve(SolveType solveType, double r2Limit, bool verbose, std::string* error) {
  // The problem owns the cost functions and the one loss object they share.
  ceres::Problem problem;
  // unusedLoss holds the loss until some residual block refers to it. After that the problem
  // deletes it, and with no blocks the unique_ptr does. Without useLoss the residuals are plain
  // squares.
  ceres::LossFunction* loss = useLoss ? new ceres::CauchyLoss(lossParameter) : nullptr;
  std::unique_ptr<ceres::LossFunction> unusedLoss(loss);

  if (type == DISTORT_BSPLINE) {
    // Capped at 16, the size of coeffs; coefficients past nSplineCtrlPts keep their previous
    // values.
    for (int i = 0; i < nSplineCtrlPts && i < 16; ++i) coeffs[i] = 1.0;
  }

  int blocks = 0;
  for (size_t i = 0; i < patternPoints.size(); ++i) {
    // An r2Limit of 0 takes every point, and a point exactly at the limit is kept. R^2 uses pctr
    // as it stood before this solve.
    if (r2Limit != 0.0 && R2(i) > r2Limit) continue;
    const ChannelResidualPoint point = ResidualPoint(i);
    // In kFull the four arrays are parameter blocks shared by every residual, so the solution
    // lands in them. In kCoeffsOnly focus, pctr and eye go to the functor instead, so only coeffs
    // can change.
    if (solveType == SolveType::kFull) {
      problem.AddResidualBlock(Resid_FocusPctrEyeCoeffsDctr::Create(point), loss, focus, pctr, eye, coeffs);
    } else {
      problem.AddResidualBlock(Resid_Coeffs::Create(point, focus, pctr, eye), loss, coeffs);
    }
    ++blocks;
  }
  if (blocks > 0) unusedLoss.release();
  // An empty problem would "converge" at once and leave an RMSE of 0/0.
  if (blocks == 0) return Fail(error, "ERROR:  No dot correspondences to solve the %s channel with.", channelName.c_str());

  ceres::Solver::Options options;
  options.linear_solver_type = ceres::ITERATIVE_SCHUR;
  options.max_num_iterations = 200;
  options.num_threads = 1;
  options.minimizer_progress_to_stdout = verbose;
  ceres::Solver::Summary summary;
  ceres::Solve(options, &problem, &summary);

  // Any other termination, such as reaching the 200-iteration cap, counts as failure.
  if (summary.termination_type != ceres::CONVERGENCE) {
    std::printf("%s\n", summary.BriefReport().c_str());
    return Fail(error, "ERROR:  Calibration solve did not converge.");
  }

  // The RMSE is reported in display pixels, without the loss's down-weighting.
  ceres::Problem::EvaluateOptions evaluate;
  evaluate.apply_loss_function = false;
  double cost = 0.0;
  // Ceres's cost is half the sum of squared components and NumResiduals counts components (two per
  // point). So sqrt(2 cost / N) is the per-component RMSE: cost 50 over 100 points (N = 200) gives
  // 0.707.
  problem.Evaluate(evaluate, &cost, nullptr, nullptr, nullptr);
  std::printf("solved, final cost (RMSE)=%.6f\n", std::sqrt(2.0 * cost / problem.NumResiduals()));
  if (verbose) std::printf("%s\n", summary.BriefReport().c_str());
  // The range is what the next step (the stage-2 radius, the model's r2max) is taken from.
  ReportR2Range(verbose);
  return true;
}

// Every residual is computed with the current parameters before anything is removed, so one
// removal never changes another dot's verdict in the same call.
int ChannelSolve::RejectOutliers(double threshold, int maxCount) {
  std::vector<cv::Point2d> keptPattern, keptCamera;
  std::vector<size_t> keptSource;
  std::vector<ReportedDot> dots(patternPoints.size());
  for (size_t i = 0; i < patternPoints.size(); ++i) {
    double r[2];
    ChannelResidual(ResidualPoint(i), focus, pctr, eye, coeffs, r);
    dots[i].x = patternPoints[i].x;
    dots[i].y = patternPoints[i].y;
    dots[i].rx = r[0];
    dots[i].ry = r[1];
  }
  // A residual that the neighbouring dots share is the model's (too simple for the lens), not
  // the dot's: removing such dots would only hide where the model fails. A dot beyond the
  // threshold stays only where its neighbours' residuals predict a miss of their own (beyond half
  // the threshold) and it lies within the threshold of that prediction; a lone bad dot among good
  // neighbours goes, even where their extrapolated trend is noisy.
  const std::vector<cv::Point2d> shared = NeighbourTrendResiduals(dots);
  int outliers = 0;
  for (size_t i = 0; i < patternPoints.size(); ++i) {
    const ReportedDot& d = dots[i];
    const bool far = std::hypot(d.rx, d.ry) > threshold;
    // A NaN prediction counts as no shared miss. With threshold 5, residual (8, 0) and prediction
    // (3, 0) keep the dot (3 > 2.5, difference 5 <= 5). Prediction (2, 0) drops it, as 2 is not
    // beyond 2.5.
    const bool modelsMiss = !std::isnan(shared[i].x) && std::hypot(shared[i].x, shared[i].y) > 0.5 * threshold &&
                            std::hypot(d.rx - shared[i].x, d.ry - shared[i].y) <= threshold;
    if (far && !modelsMiss) {
      ++outliers;
    } else {
      keptPattern.push_back(patternPoints[i]);
      keptCamera.push_back(cameraPoints[i]);
      keptSource.push_back(sourceIndex[i]);
    }
  }
  // Past maxCount nothing is removed, yet the full count is returned, so maxCount 0 refuses any
  // removal. Kept points stay in their original order.
  if (outliers > 0) {
    if (outliers > maxCount) {
      std::printf("WARNING: found too many outliers to reject ( %d vs %d )\n", outliers, maxCount);
    } else {
      patternPoints.swap(keptPattern);
      cameraPoints.swap(keptCamera);
      sourceIndex.swap(keptSource);
      std::printf("WARNING: rejected %d outliers\n", outliers);
    }
  }
  return outliers;
}

bool OutlierStep(ChannelSolve& solve, const OutlierSettings& settings, SolveType solveType, double r2Limit,
                 bool verbose, void (*beforeResolve)(ChannelSolve&), std::string* error) {
  if (!settings.enabled) return true;
  const int outliers = solve.RejectOutliers(settings.threshold, settings.maxOutliers);
  // Nothing found, or too many found and so none removed, keeps the current solution and succeeds
  // without a re-solve.
  if (outliers <= 0 || outliers > settings.maxOutliers) return true;
  std::printf("RE-SOLVING DUE TO OUTLIER REMOVAL\n");
  // The hook runs after removal and before the re-solve, so it sees the reduced point set.
  if (beforeResolve) beforeResolve(solve);
  return solve.Solve(solveType, r2Limit, verbose, error);
}

void ChannelSolve::PrintPinhole() const {
  std::printf("focus: ( %f , %f )  projCtr: ( %f , %f )  eyeRotate: ( %f , %f , %f )\n", focus[0], focus[1], pctr[0],
              pctr[1], eye[0], eye[1], eye[2]);
}

void ChannelSolve::PrintSolution() const {
  double dx, dy;
  DistortionCentre(dx, dy);
  PrintPinhole();
  std::printf("distortion:\n");
  std::printf("    model  %s\n", DistortionTypeName(type));
  std::printf("    center  %f  %f\n", dx, dy);
  std::printf("    coeffs\n");
  for (double c : coeffs) std::printf("        %f\n", c);
}

void ChannelSolve::ExportModel(DistortionModel& model) const {
  model.type = type;
  model.nSplineCtrlPts = nSplineCtrlPts;
  model.r2max = r2max;
  DistortionCentre(model.center_x, model.center_y);
  // All 16 coefficients are copied, whatever the model type uses.
  for (int i = 0; i < 16; ++i) model.coeffs[i] = coeffs[i];
}

std::string ChannelSolve::SolvePointsText() const {
  std::string text;
  char line[512];
  for (size_t i = 0; i < patternPoints.size(); ++i) {
    double A[2], B[2];
    // A and B are ChannelPrediction's two outputs in display pixels from the current parameters;
    // the first four columns are the stored normalised coordinates.
    ChannelPrediction(ResidualPoint(i), focus, pctr, eye, coeffs, A, B);
    std::snprintf(line, sizeof(line), "%f  %f  %f  %f  %f  %f  %f  %f\n", patternPoints[i].x, patternPoints[i].y,
                  cameraPoints[i].x, cameraPoints[i].y, A[0], A[1], B[0], B[1]);
    text += line;
  }
  return text;
}

std::string SolvePointsPath(const std::string& folder, int channel) {
  return JoinPath(folder, std::string("solve_pts_") + kChannelNames[channel] + ".txt");
}

bool ChannelSolve::WriteSolvePoints(const std::string& path, StagedFiles* staged) const {
  // Written whole or not at all: a disk that fills up keeps the previous dump.
  const std::string text = SolvePointsText();
  // With staged given, nothing is written here; the text goes to StagedFiles.
  if (!(staged ? staged->StageText(path, text) : WriteTextFileAtomically(path, text))) {
    std::printf("WARNING:  Could not create solve points file ( %s ), skipped.\n", path.c_str());
    return false;
  }
  return true;
}

bool CalibrationSolver::SolveChannelTwoStage(ChannelSolve& out, int channel, float k, Distortion_Type modelType,
                                             bool verbose, std::string* error) const {
  const ChannelCorrespondences& data = correspondences[channel];
  ChannelSolve solve(patternWidth, patternHeight, camera, kChannelNames[channel]);
  solve.useLoss = useLossFunction;
  solve.lossParameter = lossFunctionParameter;
  // Each eye component starts from the stored estimate plus 1e-4, the constructor's offset.
  for (int i = 0; i < 3; ++i) solve.eye[i] = static_cast<double>(eyeballRotationEstimate[i]) + 1e-4;
  const OutlierSettings outliers{outlierRejectionEnabled, maxOutliersToReject, outlierErrorThreshold};

  // Which model the display geometry is found with: one line, worth it in a plain run too.
  std::printf("Initial solve with distortion %s to get a rough center / max radius (channel %d):\n",
              DistortionTypeName(modelType), channel);
  solve.type = modelType;
  // Stage 1 always uses 8 spline control points and r2max 16, whatever modelType is.
  solve.nSplineCtrlPts = 8;
  solve.r2max = 16.0;
  solve.AddCorrespondences(data.patternPoints, data.imagePoints);

  if (!solve.Solve(SolveType::kFull, 0.0, verbose, error)) return false;
  if (!OutlierStep(solve, outliers, SolveType::kFull, 0.0, verbose, nullptr, error)) return false;

  if (verbose) {
    solve.PrintSolution();
    std::printf("\n");
    std::printf("Re-solve with %s, rough center, and cut-down radius to get the final focal length (channel %d):\n",
                DistortionTypeName(modelType), channel);
  }
  const double kWide = k;
  const double radius = std::sqrt(solve.maxR2);
  // limit = maxR2 * k^2. With maxR2 2.0 and k 0.85 the radius 1.414 shrinks to 1.202, and the
  // limit is 1.445, measured from stage 1's pctr.
  const double limit = radius * radius * kWide * kWide;

  // Points rejected in stage 1 come back: the rough fit may have been what made them look bad.
  solve.ClearCorrespondences();
  // Clearing first avoids loading each pair twice. Focus, pctr, eye and coeffs from stage 1 remain
  // as stage 2's start.
  solve.AddCorrespondences(data.patternPoints, data.imagePoints);
  if (!solve.Solve(SolveType::kFull, limit, verbose, error)) return false;
  if (!OutlierStep(solve, outliers, SolveType::kFull, limit, verbose, nullptr, error)) return false;

  // The display pinhole is what this stage finds; the lens model it used is only a means.
  if (verbose) {
    solve.PrintSolution();
  } else {
    solve.PrintPinhole();
  }
  // The whole state is copied, points and R^2 range included.
  out = solve;
  return true;
}

}  // namespace tessen
