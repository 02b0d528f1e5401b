#include "calibration/solve/add_inverses.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "calibration/solve/inverse_fit.h"
#include "distortion/radial_profile_check.h"
#include "hmd/eye_names.h"
#include "hmd/hmd_configuration.h"
#include "hmd/hmd_file.h"

namespace tessen {

bool FitEyeInverse(EyeCalibration& eye, const char* eyeName) {
  ApplyMissingR2maxGuard(eye);
  // The inverse follows the green model out to sqrt(r2max); a model that folds back or runs off
  // to infinity there has no inverse, and a spline fitted to it anyway would be saved as if fine.
  const double radius = std::sqrt(eye.distortion.r2max);
  std::string why;
  // (An r2max that is not positive is FitInverseDistortion's to refuse.)
  if (eye.distortion.r2max > 0 && !CheckRadialProfile(eye.distortion, radius, &why)) {
    std::printf(
        "ERROR:  The distortion of the %s eye %s; its inverse is fitted out to r = %.3g (the square root of r2max "
        "%g), where it must be finite and strictly increasing.\n",
        eyeName, why.c_str(), radius, eye.distortion.r2max);
    return false;
  }
  if (!FitInverseDistortion(eye.distortion, eye.inverse_distortion)) {
    std::printf("ERROR:  Inverse calculation failed.\n");
    return false;
  }
  return true;
}

bool SaveCalibratedHmdFile(const HmdConfiguration& config, const std::string& hmdPath) {
  std::string reason;
  if (!SaveHmdConfiguration(config, hmdPath, &reason)) {
    std::printf("ERROR:  Could not write hmd file ( %s ).\n", hmdPath.c_str());
    if (!reason.empty()) std::printf("    %s\n", reason.c_str());
    return false;
  }
  std::printf("\nSaved HMD calibration file:  %s\n\n", hmdPath.c_str());
  return true;
}

bool AddInversesToHmdFile(const std::string& hmdPath) {
  HmdConfiguration config;
  if (!ReadHmdConfigurationForOperation(config, hmdPath, /*addVelmoraDefaults=*/false)) return false;
  for (int e = 0; e < 2; ++e) {
    if (!FitEyeInverse(config.eyes[e], EyeSideName(e))) return false;
  }
  return SaveCalibratedHmdFile(config, hmdPath);
}

}  // namespace tessen
