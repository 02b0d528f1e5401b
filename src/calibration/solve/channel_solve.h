// The working state of one colour channel's fit, and the steps that build, solve, check and
// report it.
//
// Points are held normalised (see channel_residual.h). R^2 of a point is its squared distance
// from the distortion centre d = ((cx - W/2) / (W/2), (cy - H/2) / (W/2)) of the current pctr:
//   R^2 = (x_p - dx)^2 + (y_p - dy)^2.
#pragma once

#include <opencv2/core/types.hpp>

#include <string>
#include <vector>

#include "distortion/camera_intrinsics.h"
#include "distortion/distortion_model.h"

namespace tessen {

class StagedFiles;
struct ChannelResidualPoint;

enum class SolveType {
  kFull,        // focus, pctr, eye and coeffs free (Resid_FocusPctrEyeCoeffsDctr)
  kCoeffsOnly,  // coeffs free; focus, pctr and eye held as constants (Resid_Coeffs)
};

// Where a channel's solve points go in `folder`: "solve_pts_<channel>.txt".
std::string SolvePointsPath(const std::string& folder, int channel);

class ChannelSolve {
 public:
  // Initial values: no points, focus (W/2, W/2), pctr (W/2, H/2), eye (1e-4, 1e-4, 1e-4), zero
  // coefficients, DISTORT_DPOLY3 with 8 control points and r2max 16, R^2 range (99999, 0),
  // no loss (scale 1). `channelName` names the channel in messages.
  ChannelSolve(int W, int H, const CameraIntrinsics& camera, const std::string& channelName = "");

  int W = 0, H = 0;
  CameraIntrinsics camera;
  std::string channelName;
  std::vector<cv::Point2d> patternPoints;  // normalised display coordinates
  std::vector<cv::Point2d> cameraPoints;   // normalised camera coordinates, parallel
  // Parallel: each point's index in the vectors given to the AddCorrespondences call that loaded
  // it, so that reports can name the dots that outlier rejection removed.
  std::vector<size_t> sourceIndex;
  double focus[2];
  double pctr[2];
  double eye[3];
  double coeffs[16];
  Distortion_Type type = DISTORT_DPOLY3;
  int nSplineCtrlPts = 8;
  double r2max = 16.0;
  double minR2 = 99999.0, maxR2 = 0.0;
  bool useLoss = false;
  double lossParameter = 1.0;

  // Normalises and appends each (pattern point in display pixels, undistorted camera pixel)
  // pair; as many pairs as there are pattern points.
  void AddCorrespondences(const std::vector<cv::Point2d>& patternPixels, const std::vector<cv::Point2d>& imagePixels);
  void ClearCorrespondences();

  // R^2 of point i with the current pctr.
  double R2(size_t i) const;
  // Sets minR2 and maxR2 over the loaded points; prints "min, max R2 is:  %f  %f\n" when `print`.
  void ReportR2Range(bool print = true);

  // Builds one problem from the points whose R^2 is at most `r2Limit` (0 = every point) and
  // solves it with Levenberg-Marquardt (ITERATIVE_SCHUR, 200 iterations, one thread), each
  // residual under a Cauchy loss of scale lossParameter when useLoss. A DISTORT_BSPLINE fit
  // restarts from a flat profile (control points set to 1). On convergence prints
  // "solved, final cost (RMSE)=%.6f\n" (RMSE of the residual components without the loss), sets
  // the R^2 range over every loaded point (ReportR2Range) and returns true. False, with `error` (base/error.h)
  // "ERROR:  Calibration solve did not converge." (after the solver's report is printed), or an
  // error naming the channel when no point takes part. `verbose`: the solver's iteration table,
  // its one-line report and the R^2 range printed too.
  bool Solve(SolveType solveType, double r2Limit, bool verbose, std::string* error);

  // Points whose residual length exceeds `threshold` (display pixels) are outliers, unless the
  // residual their neighbours' residuals predict for them (NeighbourTrendResiduals,
  // calibration_verdict.h) is itself beyond threshold / 2 and within `threshold` of theirs: a
  // residual the neighbours share is the model's, not the dot's. Removes them
  // ("WARNING: rejected %d outliers\n") unless there are more than `maxCount`
  // ("WARNING: found too many outliers to reject ( %d vs %d )\n", nothing removed). Returns
  // the number found.
  int RejectOutliers(double threshold, int maxCount);

  // Prints "focus: ( %f , %f )  projCtr: ( %f , %f )  eyeRotate: ( %f , %f , %f )\n".
  void PrintPinhole() const;
  // Prints PrintPinhole's line, then the model's type, centre and 16 coefficients.
  void PrintSolution() const;
  // Sets type, control-point count, r2max, centre (dx, dy) and the coefficients of `model`;
  // its other fields are left as they were.
  void ExportModel(DistortionModel& model) const;
  // One line per point: x_p y_p x_c y_c A.x A.y B.x B.y (display pixels for A, B).
  std::string SolvePointsText() const;
  // Writes SolvePointsText atomically, or stages it in `staged` to be put in place later. A file
  // that can't be written is skipped with a warning (false).
  bool WriteSolvePoints(const std::string& path, StagedFiles* staged = nullptr) const;

  // The residual settings of point i with the current model settings.
  ChannelResidualPoint ResidualPoint(size_t i) const;
  // The model's distortion centre in normalised display coordinates.
  void DistortionCentre(double& dx, double& dy) const;
};

// What the outlier step after a solve needs from the calibration parameters.
struct OutlierSettings {
  bool enabled = false;
  int maxOutliers = 0;
  double threshold = 10000.0;  // display pixels
};

// When enabled, rejects outliers and, if some were removed, prints
// "RE-SOLVING DUE TO OUTLIER REMOVAL\n", runs `beforeResolve` (may be null) and solves again with
// the same arguments. False, with Solve's `error`, only when that re-solve fails.
bool OutlierStep(ChannelSolve& solve, const OutlierSettings& settings, SolveType solveType, double r2Limit,
                 bool verbose, void (*beforeResolve)(ChannelSolve&), std::string* error);

}  // namespace tessen
