#include "calibration/solve/add_inverses.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "base/error.h"
#include "calibration/solve/inverse_fit.h"
#include "distortion/radial_profile_check.h"
#include "hmd/eye_names.h"
#include "hmd/hmd_configuration.h"
#include "hmd/hmd_file.h"

namespace tessen {

bool FitEyeInverse(EyeCalibration& eye, const char* eyeName, std::string* error) {
  ApplyMissingR2maxGuard(eye);
  // The inverse follows the green model out to sqrt(r2max); a model that folds back or runs off
  // to infinity there has no inverse, and a spline fitted to it anyway would be saved as if fine.
  const double radius = std::sqrt(eye.distortion.r2max);
  std::string why;
  // (An r2max that is not positive is FitInverseDistortion's to refuse.)
  if (eye.distortion.r2max > 0 && !CheckRadialProfile(eye.distortion, radius, &why)) {
    return Fail(error,
                "ERROR:  The distortion of the %s eye %s; its inverse is fitted out to r = %.3g (the square root of "
                "r2max %g), where it must be finite and strictly increasing.",
                eyeName, why.c_str(), radius, eye.distortion.r2max);
  }
  if (!FitInverseDistortion(eye.distortion, eye.inverse_distortion, error)) {
    *error += "\nERROR:  Inverse calculation failed.";
    return false;
  }
  return true;
}

bool SaveCalibratedHmdFile(const HmdConfiguration& config, const std::string& hmdPath, std::string* error) {
  std::string reason;
  if (!SaveHmdConfiguration(config, hmdPath, &reason)) {
    Fail(error, "ERROR:  Could not write hmd file ( %s ).", hmdPath.c_str());
    if (!reason.empty()) *error += "\n    " + reason;
    return false;
  }
  std::printf("\nSaved HMD calibration file:  %s\n\n", hmdPath.c_str());
  return true;
}

bool AddInversesToHmdFile(const std::string& hmdPath, std::string* error) {
  HmdConfiguration config;
  if (!ReadHmdConfigurationForOperation(config, hmdPath, /*addVelmoraDefaults=*/false, error)) return false;
  for (int e = 0; e < 2; ++e) {
    if (!FitEyeInverse(config.eyes[e], EyeSideName(e), error)) return false;
  }
  return SaveCalibratedHmdFile(config, hmdPath, error);
}

}  // namespace tessen
