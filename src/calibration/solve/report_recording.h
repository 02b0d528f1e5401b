// Filling the calibration report from the solve as it runs, and finishing it once the eye is
// saved.
#pragma once

#include <string>

#include "calibration/report/report_record.h"

namespace tessen {

class ChannelSolve;
struct EyeCalibration;

// From the green geometry fit: display size, pinhole and eye rotation; `eyeToHeadEuler` (the
// printed angles, degrees) when eye-to-head was calibrated, else null.
void RecordDisplayFit(CalibrationReport& report, const ChannelSolve& green, const double* eyeToHeadEuler);

// From a channel's final fit: model, distortion centre, R^2 range, the residual of every used
// dot and of every correspondence the fit left out as an outlier. `data` are the
// correspondences the fit was loaded with.
void RecordChannelFit(CalibrationReport& report, int channel, const ChannelSolve& fit,
                      const ChannelCorrespondences& data);

// SystematicResidual (calibration_verdict.h) of `fit`'s residuals over all its loaded points:
// taken before the final fit's outlier step, so that the dots where the model fails still count.
double FitSystematicResidual(const ChannelSolve& fit);

// From the solver: the camera's undistorted size and each channel's extraction counts.
void RecordExtraction(CalibrationReport& report, const CalibrationSolver& solver);

// From the saved eye and the solver: RecordExtraction, the models' r2max, the inverse model's round trip over the
// display pixels within the dots' radius (green r2max around the green centre, sampled every
// 4 pixels), the camera's undistorted size and the extraction counts.
void RecordSavedEye(CalibrationReport& report, const EyeCalibration& eye, const CalibrationSolver& solver);

// After a judged calibration: completes the report from the saved eye and the solver (only the
// extraction when `report.saved` is false: the fit was refused and the eye holds no inverse of
// it), writes it into <workDir>/report/<eye>/ and prints the summary. A report that can't be
// written is a warning only; the calibration stands.
void FinishCalibrationReport(CalibrationReport& report, const EyeCalibration& eye, const CalibrationSolver& solver,
                             const std::string& workDir);

}  // namespace tessen
