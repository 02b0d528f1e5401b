/*
 * Defines the reported threshold of the extraction counts and the solver's constructor. The
 * constructor copies one eye's settings and the pattern's size from the calibration parameters, so
 * the extraction and solve steps read them from the solver alone.
 */
#include "calibration/setup/calibration_solver.h"

#include "calibration/pattern/dot_pattern.h"
#include "calibration/setup/calibration_params.h"

#include <cmath>

namespace tessen {

int ExtractionCounts::ReportedThreshold() const {
  // A positive smoothing sigma marks an "auto" extraction. Its fractional cut is rounded half away
  // from zero (12.5 reports 13), while a fixed threshold reports the bit captures' integer cut
  // unchanged.
  return SmoothedCuts() ? static_cast<int>(std::lround(smoothedCut)) : pixelThreshold;
}

CalibrationSolver::CalibrationSolver(const CalibrationParams& params, const DotPattern& pattern,
                                     const CameraIntrinsics& cameraIntrinsics, int eyeIndex)
    : patternWidth(pattern.width),
      patternHeight(pattern.height),
      camera(cameraIntrinsics),
      distortionType(params.distortion_model),
      dotBrightnessThreshold(params.dot_brightness_threshold),
      dotBrightnessThresholdAuto(params.dot_brightness_threshold_auto),
      useLossFunction(params.use_loss_function),
      lossFunctionParameter(params.loss_function_parameter),
      calibrateEyeToHead(params.calibrate_eye_to_head),
      greenOnly(params.green_only_calibration),
      outlierRejectionEnabled(params.enable_outlier_rejection),
      maxOutliersToReject(params.max_outliers_to_reject),
      outlierErrorThreshold(params.outlier_error_threshold),
      crossValidate(params.cross_validate),
      extraction(params.extraction) {
  for (int i = 0; i < 3; ++i) {
    eyeballRotationEstimate[i] = params.eyeball_rotation_estimate[i];
    // Any eyeIndex other than 0 selects the second row, so only 0 picks the left eye's rotation.
    eyeballCameraFromHead[i] = params.eyeballcamera_from_head[eyeIndex == 0 ? 0 : 1][i];
  }
  for (int c = 0; c < kChannelCount; ++c) {
    subpixelOffsets[c][0] = params.subpixel_offsets[c][0];
    subpixelOffsets[c][1] = params.subpixel_offsets[c][1];
  }
}

}  // namespace tessen
