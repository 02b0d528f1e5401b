// Recomputing the inverse distortions of an existing HMD file.
#pragma once

#include <string>

namespace tessen {

struct EyeCalibration;
struct HmdConfiguration;

// Reads the HMD file, then for the left eye and then the right eye applies the missing-r2max
// guard to its green model and fits its inverse (FitInverseDistortion), and writes the file
// back in place (SaveHmdConfiguration: atomically, revision raised by one). The file is
// written only after both eyes succeeded; on any failure it is left byte for byte as it was.
// Prints every step; false, with `error` (base/error.h) the failing step's error.
bool AddInversesToHmdFile(const std::string& hmdPath, std::string* error);

// One eye's step of that: the missing-r2max guard, the check that the green model is finite
// and strictly increasing out to sqrt(r2max) (CheckRadialProfile; refused naming `eyeName`,
// "left" or "right"), then the inverse fit. False with `error` the refusal's line, or
// FitInverseDistortion's line followed by "ERROR:  Inverse calculation failed.".
bool FitEyeInverse(EyeCalibration& eye, const char* eyeName, std::string* error);

// Saves a calibrated configuration in place and prints "\nSaved HMD calibration file:  %s\n\n";
// false with `error` "ERROR:  Could not write hmd file ( %s )." and, when the saver gave one,
// its reason on a line indented by four spaces (the file is then as it was).
bool SaveCalibratedHmdFile(const HmdConfiguration& config, const std::string& hmdPath, std::string* error);

}  // namespace tessen
