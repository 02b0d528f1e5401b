/*
 * Runs the per-eye calibration solve. Green is fitted first in two stages to fix the display
 * geometry (focus, pctr, eye rotation), which fills the intrinsics and, if requested, the
 * eye-to-head rotation. Each channel then starts from a copy of green's geometry, shifted by its
 * sub-pixel offset, and refits only its distortion coefficients. This step includes the outlier
 * step, an optional point dump and optional report records. The distortion models are kept in
 * local arrays and written into EyeCalibration only after all three channels succeed.
 */
#include "calibration/solve/eye_solve.h"

#include <ceres/rotation.h>

#include <cmath>
#include <cstdio>

#include "base/angle_axis.h"
#include "base/console.h"
#include "base/matrix_ops.h"
#include "calibration/solve/calibration_solver.h"
#include "calibration/solve/channel_solve.h"
#include "calibration/solve/cross_validation.h"
#include "calibration/solve/projection_uncertainty.h"
#include "calibration/solve/report_recording.h"
#include "distortion/display_frame.h"
#include "distortion/distortion_type_names.h"
#include "hmd/eye_calibration.h"

namespace tessen {

namespace {

// Narrows element by element to float, keeping about seven significant digits.
Matrix33f Narrow(const Matrix33& a) {
  Matrix33f r;
  for (int i = 0; i < 9; ++i) r.m[i] = static_cast<float>(a.m[i]);
  return r;
}

void PrintMatrixRows(const Matrix33f& a) {
  for (int row = 0; row < 3; ++row) {
    std::printf("    %f  %f  %f\n", a.m[3 * row], a.m[3 * row + 1], a.m[3 * row + 2]);
  }
}

// Before the re-solve after outlier removal the model's radius follows the remaining points.
void RefreshModelRange(ChannelSolve& solve) {
  // Passed to OutlierStep as the refresh before its re-solve. It rereads the r2 range of the
  // remaining points and resets r2max and the control-point count to match what the final solve
  // set up.
  solve.ReportR2Range();
  solve.nSplineCtrlPts = 8;
  solve.r2max = solve.maxR2;
}

}  // namespace

Matrix33 AngleAxisMatrix(const double v[3]) {
  Matrix33 R;
  // The adapter fills R.m row-major: a quarter turn about z puts 1 at m[3] and -1 at m[1].
  ceres::AngleAxisToRotationMatrix(v, ceres::RowMajorAdapter3x3(R.m));
  return R;
}

void EulerAnglesDegrees(const Matrix33& Q, double angles[3]) {
  const double* q = Q.m;
  const double q00 = q[0], q01 = q[1], q02 = q[2], q10 = q[3], q20 = q[6], q21 = q[7], q22 = q[8];
  constexpr double kFloatEpsilon = 1.1920928955078125e-07;
  double a, b, c;
  // Away from q20 = ±1, cos b is not near zero, so the divisions are safe. Example: 30° about x
  // has q20 = 0, so b = 0, a = atan2(sin 30°, cos 30°) = 30°, and c = atan2(0, 1) = 0.
  if (std::fabs(q20 - 1.0) > kFloatEpsilon && std::fabs(q20 + 1.0) > kFloatEpsilon) {
    b = -std::asin(q20);
    const double cb = std::cos(b);
    a = std::atan2(q21 / cb, q22 / cb);
    c = std::atan2(q10 / cb, q00 / cb);
  } else {
    // At the poles cos b is about 0 and a and c cannot be told apart, so c is fixed at 0 and the
    // whole turn goes into a.
    c = 0.0;
    a = std::atan2(q01, q02);
    b = (std::fabs(q20 + 1.0) <= kFloatEpsilon) ? M_PI / 2 : -M_PI / 2;
  }
  angles[0] = a * kDegreesPerRadian;
  angles[1] = b * kDegreesPerRadian;
  angles[2] = c * kDegreesPerRadian;
}

void PrintDisplayFromEyeball(const double eye[3]) {
  double axis[3];
  AngleAxisAxis(eye, axis);
  std::printf("display from eyeball:\n");
  std::printf("    %f degrees around ( %f , %f , %f )\n", AngleAxisAngle(eye) * kDegreesPerRadian, axis[0], axis[1],
              axis[2]);
}

// Intrinsics and eye_to_head are written before any channel fit. A channel that fails later
// returns false with those already changed but with the distortion models untouched.
bool CalibrationSolver::SolveCalibration(EyeCalibration& eyeCal, const std::string& solvePointsDir,
                                         CalibrationReport* report, StagedFiles* dumps, std::string* error) {
  std::printf("\nCalibration solve with ( %d, %d, %d ) points.\n\n",
              static_cast<int>(correspondences[0].patternPoints.size()),
              static_cast<int>(correspondences[1].patternPoints.size()),
              static_cast<int>(correspondences[2].patternPoints.size()));

  // The display geometry comes from green with a fixed simple model; only the quadratic-tilt
  // model changes the geometry enough to be fitted in this stage.
  const Distortion_Type initialType =
      distortionType == DISTORT_DPOLY4_QUADRATIC_TILT ? DISTORT_DPOLY4_QUADRATIC_TILT : DISTORT_DPOLY3;
  ChannelSolve green(patternWidth, patternHeight, camera);
  if (!SolveChannelTwoStage(green, kGreenChannel, 0.85f, initialType, VerboseConsole(), error)) return false;

  std::printf("\n");
  eyeCal.intrinsics = Narrow(DisplayFrame{patternWidth, patternHeight}.IntrinsicsOfPinhole(green.focus, green.pctr));
  std::printf("final output intrinsics:\n");
  PrintMatrixRows(eyeCal.intrinsics);
  std::printf("\n");

  PrintDisplayFromEyeball(green.eye);

  if (calibrateEyeToHead) {
    // Eye to head is the inverse of display-from-eyeball composed with eyeball-camera-from-head.
    const Matrix33 P = Multiply(AngleAxisMatrix(green.eye), AngleAxisMatrix(eyeballCameraFromHead));
    const Matrix33 Q = Inverse(P);
    eyeCal.eye_to_head = Narrow(Q);
    eyeCal.hasEyeToHead = true;
    double euler[3];
    EulerAnglesDegrees(Q, euler);
    std::printf("\neye to head transform (euler angles in degrees):   %lf  %lf  %lf\n", euler[0], euler[1], euler[2]);
    // The report gets Euler angles only when they were computed, and nullptr otherwise.
    if (report) RecordDisplayFit(*report, green, euler);
  } else if (report) {
    RecordDisplayFit(*report, green, nullptr);
  }

  std::printf("\n");
  // Each channel copy then keeps green's geometry but no dots, so AddCorrespondences gives it only
  // its own channel's points.
  green.ClearCorrespondences();
  std::printf("Final solve with distortion model %s\n", DistortionTypeName(distortionType));

  const OutlierSettings outliers{outlierRejectionEnabled, maxOutliersToReject, outlierErrorThreshold};
  DistortionModel models[kChannelCount];
  for (int c = 0; c < kChannelCount; ++c) models[c] = eyeCal.model(Channel(c));
  float channelMaxR2[kChannelCount] = {};
  for (int c = 0; c < kChannelCount; ++c) {
    std::printf("\nSolving the %s channel:\n", kChannelNames[c]);
    // Focus and eye stay as green's. Only pctr moves for red and blue.
    ChannelSolve solve = green;
    solve.channelName = kChannelNames[c];
    solve.useLoss = useLossFunction;
    solve.lossParameter = lossFunctionParameter;
    // Each colour's sub-pixels sit at their own offset from green's on the panel.
    if (c != kGreenChannel) {
      solve.pctr[0] = green.pctr[0] - subpixelOffsets[c][0];
      solve.pctr[1] = green.pctr[1] - subpixelOffsets[c][1];
    }
    solve.AddCorrespondences(correspondences[c].patternPoints, correspondences[c].imagePoints);
    solve.ReportR2Range();
    solve.type = distortionType;
    solve.nSplineCtrlPts = 8;
    // The model's radius range is set from this channel's own dots.
    solve.r2max = solve.maxR2;

    const bool verbose = VerboseConsole();
    if (!solve.Solve(SolveType::kCoeffsOnly, 0.0, verbose, error)) return false;
    // Measured before outlier removal, and only when a report will hold it.
    const double systematic = report ? FitSystematicResidual(solve) : 0.0;
    if (!OutlierStep(solve, outliers, SolveType::kCoeffsOnly, 0.0, verbose, RefreshModelRange, error)) return false;
    // The fit's RMSE was printed; its sixteen coefficients are in the HMD file and the report.
    if (verbose) solve.PrintSolution();
    if (!solvePointsDir.empty()) {
      solve.WriteSolvePoints(SolvePointsPath(solvePointsDir, c), dumps);
    }
    if (report) {
      // RecordChannelFit comes first because RecordCrossValidation builds its covered area from
      // what that record stores.
      RecordChannelFit(*report, c, solve, correspondences[c]);
      report->channels[c].systematicBeforeOutliers = systematic;
      RecordProjectionUncertainty(*report, c, solve);
      if (crossValidate) RecordCrossValidation(*report, c, solve, correspondences[c]);
    }
    solve.ExportModel(models[c]);
    // Read after the outlier step, so this is the range of the dots that survived.
    channelMaxR2[c] = static_cast<float>(solve.maxR2);
  }

  for (int c = 0; c < kChannelCount; ++c) {
    DistortionModel& target = eyeCal.model(Channel(c));
    target = models[c];
    target.r2max = channelMaxR2[c];
    // Only B-spline models are left unclamped.
    target.clampR2 = models[c].type != DISTORT_BSPLINE;
  }
  // The undistortion cutoff follows green's range.
  eyeCal.undistort_r2_cutoff = channelMaxR2[kGreenChannel];
  return true;
}

}  // namespace tessen
