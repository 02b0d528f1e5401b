// Finishing one eye's calibration report once the fit is judged: what dot extraction found and,
// for a saved fit, what the saved eye holds; then the report written and its summary printed.
#pragma once

#include <string>

#include "calibration/report/report_record.h"

namespace tessen {

struct CaptureExtraction;
struct EyeCalibration;

// From the extraction: the camera's undistorted size and each channel's extraction counts.
void RecordExtraction(CalibrationReport& report, const CaptureExtraction& extraction);

// From the saved eye and the extraction: RecordExtraction, the models' r2max and the inverse
// model's round trip over the display pixels within the dots' radius (green r2max around the
// green centre, sampled every 4 pixels).
void RecordSavedEye(CalibrationReport& report, const EyeCalibration& eye, const CaptureExtraction& extraction);

// After a judged calibration: completes the report from the saved eye and the extraction (only
// the extraction when `report.saved` is false: the fit was refused and the eye holds no inverse
// of it), writes it into <workDir>/report/<eye>/ and prints the summary. A report that can't be
// written is a warning only; the calibration stands.
void FinishCalibrationReport(CalibrationReport& report, const EyeCalibration& eye, const CaptureExtraction& extraction,
                             const std::string& workDir);

}  // namespace tessen
