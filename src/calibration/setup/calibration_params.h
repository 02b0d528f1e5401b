// The calibration parameters file: which camera and distortion model the calibration solve uses,
// how dots are detected, the robust loss and outlier rejection, and the starting estimates of
// the eye geometry.
//
// Values are taken as they are written: an integer is a whole number in the 32-bit range (7.0
// is 7; 12.7 and true are refused), a number is a number (true is refused), a flag is true,
// false or a whole number tested against 0 (2 is true; 0.5 is refused), text is text. The loss
// parameter and outlier threshold pass through single precision (0.1 -> 0.100000001490116...),
// and an absent key, missing array element or null reads as 0 (or the empty string). A value
// of another JSON type is refused with a message naming the key.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "calibration/setup/extraction_settings.h"
#include "distortion/distortion_model.h"

namespace tessen {

struct CalibrationParams {
  std::string eyeball_camera;                        // camera-intrinsics file name without ".json"
  Distortion_Type distortion_model = DISTORT_DPOLY3;  // the model to fit
  int dot_brightness_threshold = 0;
  bool dot_brightness_threshold_auto = false;  // "auto": chosen from each channel's captures
  int dot_diameter = 0;
  int dot_separation = 0;
  bool use_loss_function = false;
  double loss_function_parameter = 1.0;            // Cauchy loss scale
  float eyeball_rotation_estimate[3] = {0, 0, 0};  // angle-axis
  bool calibrate_eye_to_head = false;
  double eyeballcamera_from_head[2][3] = {};  // per eye (0 left, 1 right), angle-axis
  double subpixel_offsets[3][2] = {};         // (x, y) of red, green, blue; green must be (0, 0)
  bool green_only_calibration = false;
  bool enable_outlier_rejection = false;
  int max_outliers_to_reject = 0;
  double outlier_error_threshold = 10000.0;  // display pixels
  double max_rms_residual = 1.0;             // display pixels: a channel fit above it is not saved
  bool cross_validate = false;               // also fit each channel on two halves of its dots
  ExtractionSettings extraction;             // "extraction": the tuning of extraction, ID check, verdict
};

// The warnings for keys that look like misspelt known ones (hmd/member_typos.h): at the top level
// ("the calibration parameters", where "realism" of the capture simulator is known too), in
// "eyeballcamera_from_head" and in "extraction". Such a key is otherwise ignored, leaving its default in force:
//   WARNING:  unknown member "max_rms_residul" in the calibration parameters; did you mean "max_rms_residual"?
std::vector<std::string> CalibrationParamsTypoWarnings(const Json::Value& root);

// Reads, parses (comments allowed), prints CalibrationParamsTypoWarnings, fills and checks. False, with `params` unchanged and `error`
// saying why, when the file is missing or not JSON ("ERROR:  Could not parse calibration params
// JSON file %s.") or a check fails (the check's message, then a line "ERROR:  Invalid
// calibration parameters.").
bool loadCalibrationParams(const std::string& path, CalibrationParams& params, std::string* error);

// Limits of the values (an absent key's default is inside them):
//   distortion_model          a type to fit, DISTORT_POLY2_TANGENT to DISTORT_BSPLINE
//   dot_brightness_threshold  0 to 255 (captures are 8-bit grey), or the text "auto"
//   loss_function_parameter   0.001 to 10000 display pixels
//   eyeball_rotation_estimate, eyeballcamera_from_head "left"/"right"
//                             angle-axis vectors of length at most pi (180 degrees)
//   subpixel_offsets          each x and y -4 to 4 display pixels (green's must be 0)
//   max_outliers_to_reject    0 or more
//   outlier_error_threshold   finite, above 0 display pixels
//   max_rms_residual          finite, above 0 display pixels
//   extraction                an object; each member within its range of ExtractionSettingFields
//                             (a refusal names it "extraction"."<key>"); absent members keep
//                             their defaults
constexpr int kMaxDotBrightnessThreshold = 255;
constexpr double kMinLossFunctionParameter = 0.001;
constexpr double kMaxLossFunctionParameter = 10000.0;
constexpr double kMaxSubpixelOffset = 4.0;

// Fills `params` from a parsed document, keys in the order of the record. False, with `error`
// (base/error.h) saying why, when a value cannot be converted, the model name is not a model to
// fit, the green sub-pixel offset is not zero (later keys are then not read), or a value is
// outside its limits above ("ERROR:  "<key>" in calibration params JSON file is <value>; it
// must be <range>.").
bool fillCalibrationParams(CalibrationParams& params, const Json::Value& root, std::string* error);

}  // namespace tessen
