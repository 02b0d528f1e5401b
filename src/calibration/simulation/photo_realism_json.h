// The "realism" object of the calibration parameters file: the options of PhotoRealism that
// /simulatecapture reads. /calibrate reads the same file and ignores the object.
//
//   "realism": {
//     "blur_sigma": 0,          lens blur, camera pixels, 0 to 20
//     "corner_brightness": 1,   vignetting: corner / centre brightness, 0.05 to 1
//     "ambient_light": 0,       grey levels in the dot captures, 0 to 255
//     "ambient_gradient": 0,    grey levels from the left edge to the right, at most
//                               2 x ambient_light either way
//     "exposure_gain": 1,       0.01 to 100
//     "read_noise_sigma": 0,    grey levels, 0 to 50
//     "hot_pixels": 0,          a count, 0 to 100000
//     "jpeg_quality": 0,        0 (none) or 1 to 100
//     "camera_shake": 0         largest shift of a bit capture in x and in y, camera pixels, 0 to 5
//   }
//
// Every member is optional (absent: the value shown, which is none of the effect); values must
// be numbers (whole numbers for the count and the quality), and a member not listed is refused,
// so that a misspelt option is not silently left out.
#pragma once

#include <json/value.h>

#include <string>

#include "calibration/simulation/photo_realism.h"

namespace tessen {

struct CalibrationParams;

// Fills `realism` from the member "realism" of the parameters document `root` (defaults when
// absent or null). False, with `realism` unchanged, when a value is of the wrong type or outside
// its limits, or a member is unknown; *error then reads
//   "realism"."blur_sigma" in calibration params JSON file is 50; it must be 0 to 20 camera pixels
bool ReadPhotoRealism(const Json::Value& root, PhotoRealism& realism, std::string* error);

// The calibration parameters file of a simulation: the parameters (loadCalibrationParams) and its
// "realism" object. False, with `error` (base/error.h) saying why, when either can't be read.
bool LoadSimulationParams(const std::string& paramsPath, CalibrationParams& params, PhotoRealism& realism,
                          std::string* error);

}  // namespace tessen
