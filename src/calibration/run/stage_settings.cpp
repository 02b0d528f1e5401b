/*
 * Copies the calibration parameters into the settings of the two stages of one eye's calibration:
 * the dot extraction and the fit. Both functions only copy fields and set no correspondences, so a
 * setting that reaches the wrong field shows only in the stage that reads it.
 */
#include "calibration/run/stage_settings.h"

#include "calibration/pattern/dot_pattern.h"
#include "calibration/setup/calibration_params.h"

namespace tessen {

CaptureExtraction ExtractionOfParams(const CalibrationParams& params, const CameraIntrinsics& camera) {
  CaptureExtraction extraction;
  extraction.camera = camera;
  extraction.dotBrightnessThreshold = params.dot_brightness_threshold;
  extraction.dotBrightnessThresholdAuto = params.dot_brightness_threshold_auto;
  extraction.greenOnly = params.green_only_calibration;
  extraction.extraction = params.extraction;
  return extraction;
}

CalibrationSolver SolverOfParams(const CalibrationParams& params, const DotPattern& pattern,
                                 const CameraIntrinsics& camera, int eyeIndex) {
  CalibrationSolver solver;
  solver.patternWidth = pattern.width;
  solver.patternHeight = pattern.height;
  solver.camera = camera;
  solver.distortionType = params.distortion_model;
  solver.useLossFunction = params.use_loss_function;
  solver.lossFunctionParameter = params.loss_function_parameter;
  solver.calibrateEyeToHead = params.calibrate_eye_to_head;
  solver.outlierRejectionEnabled = params.enable_outlier_rejection;
  solver.maxOutliersToReject = params.max_outliers_to_reject;
  solver.outlierErrorThreshold = params.outlier_error_threshold;
  solver.crossValidate = params.cross_validate;
  // All three angle-axis components are copied; the rotation estimate is stored as float in the
  // parameters and is widened here.
  for (int i = 0; i < 3; ++i) {
    solver.eyeballRotationEstimate[i] = params.eyeball_rotation_estimate[i];
    // eyeIndex 0 takes the left entry, and any other value takes the right one.
    solver.eyeballCameraFromHead[i] = params.eyeballcamera_from_head[eyeIndex == 0 ? 0 : 1][i];
  }
  // Each channel's pair is copied, green's included; loading the parameters already holds green's
  // pair at (0, 0).
  for (int c = 0; c < kChannelCount; ++c) {
    solver.subpixelOffsets[c][0] = params.subpixel_offsets[c][0];
    solver.subpixelOffsets[c][1] = params.subpixel_offsets[c][1];
  }
  return solver;
}

}  // namespace tessen
