// The fit of one eye: its settings, which the /calibrate run takes from the calibration
// parameters, the eyeball camera, and the decoded dot correspondences of each colour channel
// that dot extraction found (capture/extraction_results.h).
//
// Its member functions are the two steps of the fit: the per-channel two-stage fit
// (channel_solve.cpp) and the per-eye solve (eye_solve.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "base/colour_channel.h"
#include "calibration/capture/extraction_results.h"
#include "distortion/camera_intrinsics.h"
#include "distortion/distortion_model.h"

namespace tessen {

struct EyeCalibration;
class ChannelSolve;
struct CalibrationReport;
class StagedFiles;

class CalibrationSolver {
 public:
  int32_t patternWidth = 0;   // display pixels ("resolution" of the dot pattern)
  int32_t patternHeight = 0;
  CameraIntrinsics camera;    // loaded and with its undistorted size fitted
  Distortion_Type distortionType = DISTORT_DPOLY3;  // "distortion_model"
  bool useLossFunction = false;
  double lossFunctionParameter = 1.0;
  float eyeballRotationEstimate[3] = {0, 0, 0};   // angle-axis
  bool calibrateEyeToHead = false;
  double eyeballCameraFromHead[3] = {0, 0, 0};    // this eye's entry, angle-axis
  bool outlierRejectionEnabled = false;
  int32_t maxOutliersToReject = 0;
  double outlierErrorThreshold = 10000.0;          // display pixels
  bool crossValidate = false;                      // refit each channel on halves of its dots, for the report
  double subpixelOffsets[kChannelCount][2] = {};   // (x, y) display pixels
  ChannelCorrespondences correspondences[kChannelCount];  // what the fit is made to

  // Two-stage fit of one channel (stage 1 full, stage 2 on the cut-down radius k). Prints the
  // first stage's heading (naming the model), each solve's RMSE line and the fitted pinhole
  // (ChannelSolve::PrintPinhole); with `verbose` also the second stage's heading, the solver's tables and each stage's whole solution.
  // False, with `error` (base/error.h), when a solve fails (ChannelSolve::Solve).
  bool SolveChannelTwoStage(ChannelSolve& out, int channel, float k, Distortion_Type type, bool verbose,
                            std::string* error) const;

  // The whole eye: intrinsics, eye-to-head (when asked for) and the three channel models into
  // `eye`; dumps go to `solvePointsDir` unless it is empty (staged in `dumps` when given, to be
  // put in place once the fit is saved). `report`, when given, receives the geometry and each
  // channel's final fit; either may be null. False, with `error`, when a solve fails.
  bool SolveCalibration(EyeCalibration& eye, const std::string& solvePointsDir, CalibrationReport* report,
                        StagedFiles* dumps, std::string* error);
};

}  // namespace tessen
