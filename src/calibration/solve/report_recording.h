// Filling the fit's part of the calibration report as the solve runs (the /calibrate run
// finishes it: run/report_finishing.h).
#pragma once

#include "calibration/report/report_record.h"

namespace tessen {

class ChannelSolve;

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

}  // namespace tessen
