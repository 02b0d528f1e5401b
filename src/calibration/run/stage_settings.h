// What each stage of one eye's calibration takes from the calibration parameters: the one place
// where a member of the parameters becomes a stage's setting.
#pragma once

#include "calibration/capture/dot_extraction.h"
#include "calibration/solve/calibration_solver.h"

namespace tessen {

struct CalibrationParams;
struct DotPattern;

// The dot extraction's settings for the eyeball camera `camera` (loaded, with its undistorted
// size fitted); no correspondences yet.
CaptureExtraction ExtractionOfParams(const CalibrationParams& params, const CameraIntrinsics& camera);

// The fit's settings for the pattern's display size and `camera`; eyeIndex 0 is the left eye,
// 1 the right. No correspondences yet: the extraction's are handed over once found.
CalibrationSolver SolverOfParams(const CalibrationParams& params, const DotPattern& pattern,
                                 const CameraIntrinsics& camera, int eyeIndex);

}  // namespace tessen
