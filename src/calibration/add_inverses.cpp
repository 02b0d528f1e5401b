/*
 * Fits the inverse distortion of each eye in an HMD file and writes the file back. Each eye first
 * gets the missing-r2max guard and then its inverse fit. The save runs only after every eye has
 * succeeded, and each failure prints an ERROR line.
 */
#include "calibration/add_inverses.h"

#include <cstdio>

#include "calibration/inverse_fit.h"
#include "hmd/hmd_configuration.h"
#include "hmd/hmd_file.h"

bool FitEyeInverse(EyeCalibration& eye) {
  ApplyMissingR2maxGuard(eye);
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
  for (EyeCalibration& eye : config.eyes) {
    // The first eye that fails ends the loop, so the file is never saved.
    if (!FitEyeInverse(eye)) return false;
  }
  return SaveCalibratedHmdFile(config, hmdPath);
}
