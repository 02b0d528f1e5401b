// One eye's calibration from capture set to HMD file.
#pragma once

#include <string>

namespace tessen {

struct CalibrationParams;

// The camera file that "eyeball_camera" names: `eyeballCamera` is a name in `cameraDir`, or an
// absolute path; ".json" (any case) is appended unless it already ends the name.
std::string CameraIntrinsicsPath(const std::string& cameraDir, const std::string& eyeballCamera);

// Loads the camera (CameraIntrinsicsPath's file) and the dot pattern
// (<captureDir>/dot_pattern.json), extracts the dots of every channel, reads the HMD file,
// solves the eye named `eyeName` ("left" or "right", case-sensitive) with its solve-point
// dumps in <workDir>/solvepts/<eye>, fits the inverse of the green model and saves the HMD
// file in place. Only the calibrated eye's intrinsics, eye_to_head (when asked for), colour
// models, undistort_r2_cutoff and inverse change. The HMD file is written once, atomically,
// after every step succeeded; any failure returns false with `error` (base/error.h) saying why
// and leaves it as it was. Progress and warnings are printed as they come. Before the inverse fit
// the fit is judged (fit_plausibility.h, calibration_verdict.h): a degenerate fit, or a channel
// whose residual RMS is above "max_rms_residual", is refused (false, the HMD file as it was)
// after its report, with `error` saying why and what to check. After the save, or such a
// refusal, the calibration report goes to <workDir>/report/<eye>/ and its summary, with the
// quality line, to the console; a report that can't be written is a warning only.
// Before anything is read, every file the run writes (the HMD file, the solve points, the
// report) is checked against its inputs by identity: the parameters (`paramsPath`, when given),
// the camera, the capture set, and for the work folder's files the HMD file too.
bool SolveEyeCalibration(const CalibrationParams& params, const std::string& captureDir, const std::string& cameraDir,
                         const std::string& workDir, const std::string& hmdPath, const std::string& eyeName,
                         std::string* error, const std::string& paramsPath = "");

}  // namespace tessen
