#include "calibration/setup/calibration_params.h"

#include <json/json.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/angle_axis.h"
#include "base/colour_channel.h"
#include "base/error.h"
#include "base/file_io.h"
#include "base/json_cursor.h"
#include "distortion/distortion_type_names.h"
#include "hmd/eye_names.h"
#include "hmd/member_typos.h"

namespace tessen {

namespace {

std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
}

// An angle-axis vector turns by at most half a turn; the float of pi itself is let through.
constexpr double kMaxAngle = 3.14159265358979323846 + 1e-6;

bool CheckRanges(const CalibrationParams& p, std::string* error) {
  // The refusal of `key`: "ERROR:  "<key>" in calibration params JSON file is <what>; it must be <range>."
  const auto OutOfRange = [error](const char* key, const std::string& what, const char* range) {
    return Fail(error, "ERROR:  \"%s\" in calibration params JSON file is %s; it must be %s.", key, what.c_str(),
                range);
  };
  // The captures are read as 8-bit grey, so a threshold outside a grey level cuts nothing or all.
  if (p.dot_brightness_threshold < 0 || p.dot_brightness_threshold > kMaxDotBrightnessThreshold) {
    return OutOfRange("dot_brightness_threshold", std::to_string(p.dot_brightness_threshold),
                      "0 to 255 (a grey level of the 8-bit captures)");
  }
  if (!(p.loss_function_parameter >= kMinLossFunctionParameter &&
        p.loss_function_parameter <= kMaxLossFunctionParameter)) {
    return OutOfRange("loss_function_parameter", Number(p.loss_function_parameter), "0.001 to 10000 display pixels");
  }
  const double estimate[3] = {p.eyeball_rotation_estimate[0], p.eyeball_rotation_estimate[1],
                              p.eyeball_rotation_estimate[2]};
  if (!(AngleAxisAngle(estimate) <= kMaxAngle)) {
    return OutOfRange("eyeball_rotation_estimate", "a rotation by " + Number(AngleAxisAngle(estimate)) + " radians",
                      "an angle-axis vector of length at most 3.14159 (180 degrees)");
  }
  for (int eye = 0; eye < 2; ++eye) {
    if (!(AngleAxisAngle(p.eyeballcamera_from_head[eye]) <= kMaxAngle)) {
      return OutOfRange("eyeballcamera_from_head",
                        "a rotation by " + Number(AngleAxisAngle(p.eyeballcamera_from_head[eye])) + " radians for the " +
                            EyeSideName(eye) + " eye",
                        "an angle-axis vector of length at most 3.14159 (180 degrees)");
    }
  }
  for (int c = 0; c < kChannelCount; ++c) {
    for (int k = 0; k < 2; ++k) {
      const double offset = p.subpixel_offsets[c][k];
      if (!(std::fabs(offset) <= kMaxSubpixelOffset)) {
        return OutOfRange("subpixel_offsets", Number(offset) + " for " + kChannelNames[c] + (k == 0 ? " x" : " y"),
                          "-4 to 4 display pixels");
      }
    }
  }
  if (p.max_outliers_to_reject < 0) {
    return OutOfRange("max_outliers_to_reject", std::to_string(p.max_outliers_to_reject), "0 or more");
  }
  if (!(p.outlier_error_threshold > 0.0) || !std::isfinite(p.outlier_error_threshold)) {
    return OutOfRange("outlier_error_threshold", Number(p.outlier_error_threshold),
                      "a finite number of display pixels above 0");
  }
  if (!(p.max_rms_residual > 0.0) || !std::isfinite(p.max_rms_residual)) {
    return OutOfRange("max_rms_residual", Number(p.max_rms_residual), "a finite number of display pixels above 0");
  }
  return true;
}

// The members of "extraction" in the order of ExtractionSettingFields, each a checked integer or
// number within its range; a member left out keeps its default. `errors` is the cursor's.
bool ReadExtractionSettings(ExtractionSettings& settings, const JsonCursor& at, const JsonReadErrors& errors,
                            std::string* error) {
  if (!at.ObjectOrNull()) return Fail(error, "ERROR:  \"extraction\" in calibration params JSON file is not an object.");
  const auto refuse = [error](const ExtractionSettingField& field, double value) {
    return Fail(error, "ERROR:  \"extraction\".\"%s\" in calibration params JSON file is %s; it must be %s.",
                field.key, Number(value).c_str(), field.range);
  };
  for (const ExtractionSettingField& field : ExtractionSettingFields()) {
    const JsonCursor member = at.Member(field.key);
    if (!member.present()) continue;
    if (field.integer) {
      settings.*field.integer = member.Int(settings.*field.integer);
    } else {
      settings.*field.number = member.Number(settings.*field.number);
    }
    if (errors.failed) {
      return Fail(error, "ERROR:  \"extraction\".\"%s\" in calibration params JSON file %s.", field.key,
                  errors.problem.c_str());
    }
    const double value = ExtractionSettingValue(settings, field);
    if (!(value >= field.min && value <= field.max)) return refuse(field, value);
  }
  // The smoothing's range must hold a value.
  if (settings.maxSmoothingSigma < settings.minSmoothingSigma) {
    for (const ExtractionSettingField& field : ExtractionSettingFields()) {
      if (field.number == &ExtractionSettings::maxSmoothingSigma) return refuse(field, settings.maxSmoothingSigma);
    }
  }
  return true;
}

// The keys of the file: the record's, and "realism", which the capture simulator reads from the
// same file.
const std::vector<std::string> kKeys = {
    "eyeball_camera",         "distortion_model",        "dot_brightness_threshold", "dot_diameter",
    "dot_separation",         "use_loss_function",       "loss_function_parameter",  "eyeball_rotation_estimate",
    "calibrate_eye_to_head",  "eyeballcamera_from_head", "subpixel_offsets",         "green_only_calibration",
    "enable_outlier_rejection", "max_outliers_to_reject", "outlier_error_threshold", "max_rms_residual",
    "cross_validate",         "extraction",              "realism"};

// `value` through single precision, as these values have always been kept; one beyond the float
// range is kept as it is, for the range check to name.
double Single(double value) {
  return std::fabs(value) <= FLT_MAX ? static_cast<double>(static_cast<float>(value)) : value;
}

// A flag: true or false, or a whole number tested against 0 (0.5 is no answer).
bool Flag(const JsonCursor& at) {
  const Json::Value& v = at.value();
  if (v.isBool()) return v.asBool();
  if (v.isNull()) return false;
  if (!v.isNumeric() || std::trunc(v.asDouble()) != v.asDouble()) {
    at.Fail("is not true, false or a whole number");
    return false;
  }
  return v.asDouble() != 0.0;
}

}  // namespace

std::vector<std::string> CalibrationParamsTypoWarnings(const Json::Value& root) {
  std::vector<std::string> warnings;
  AppendMemberTypoWarnings(root, kKeys, "the calibration parameters", warnings);
  if (root.isObject()) {
    AppendMemberTypoWarnings(root["eyeballcamera_from_head"], {"left", "right"}, "\"eyeballcamera_from_head\"",
                             warnings);
    AppendMemberTypoWarnings(root["extraction"], ExtractionSettingKeys(), "\"extraction\"", warnings);
  }
  return warnings;
}

bool fillCalibrationParams(CalibrationParams& params, const Json::Value& root, std::string* error) {
  if (!root.isNull() && !root.isObject()) return Fail(error, "ERROR:  Calibration params JSON file does not hold an object.");
  // Checked conversions: true for a number, or 12.7 for an integer, is a mistake to name, not a
  // value to convert.
  JsonReadErrors errors;
  const JsonCursor file(root, errors, "");
  // One key after another; the first value that cannot be converted is named with its key, and
  // the keys after it are not read.
  auto read = [&](const char* key, auto use) {
    if (errors.failed) return;
    use(file.Member(key));
    if (errors.failed) Fail(error, "ERROR:  \"%s\" in calibration params JSON file %s.", key, errors.problem.c_str());
  };

  std::string model;
  read("eyeball_camera", [&](const JsonCursor& at) { params.eyeball_camera = at.String(); });
  read("distortion_model", [&](const JsonCursor& at) {
    // A number or flag is named as its text in the refusal below.
    model = at.value().isNumeric() || at.value().isBool() ? at.value().asString() : at.String("DISTORT_DPOLY3");
  });
  if (errors.failed) return false;
  // Only a real model can be fitted: an unknown name (or a number) would fit the identity.
  if (!LookupDistortionType(model, &params.distortion_model) || params.distortion_model == DISTORT_NONE ||
      params.distortion_model == DISTORT__COUNT) {
    return Fail(error,
                "ERROR:  \"distortion_model\" in calibration params JSON file is \"%s\"; it must name a model to fit, "
                "DISTORT_POLY2_TANGENT to DISTORT_BSPLINE.",
                model.c_str());
  }
  read("dot_brightness_threshold", [&](const JsonCursor& at) {
    params.dot_brightness_threshold_auto = at.value().isString() && at.value().asString() == "auto";
    if (at.value().isString() && !params.dot_brightness_threshold_auto) {
      at.Fail("is \"" + at.value().asString() + "\", not a grey level or \"auto\"");
    } else if (!params.dot_brightness_threshold_auto) {
      params.dot_brightness_threshold = at.Int(0);
    }
  });
  read("dot_diameter", [&](const JsonCursor& at) { params.dot_diameter = at.Int(0); });
  read("dot_separation", [&](const JsonCursor& at) { params.dot_separation = at.Int(0); });
  read("use_loss_function", [&](const JsonCursor& at) { params.use_loss_function = Flag(at); });
  read("loss_function_parameter", [&](const JsonCursor& at) { params.loss_function_parameter = Single(at.Number(1.0)); });
  read("eyeball_rotation_estimate", [&](const JsonCursor& at) {
    for (Json::ArrayIndex k = 0; k < 3; ++k) {
      const double v = at.Element(k).Number(0.0);  // beyond the float range: infinite, for the check
      params.eyeball_rotation_estimate[k] = std::fabs(v) <= FLT_MAX ? static_cast<float>(v) : (v > 0 ? INFINITY : -INFINITY);
    }
  });
  read("calibrate_eye_to_head", [&](const JsonCursor& at) { params.calibrate_eye_to_head = Flag(at); });
  read("eyeballcamera_from_head", [&](const JsonCursor& at) {
    for (int eye = 0; eye < 2; ++eye) {
      const JsonCursor vector = at.Member(EyeSideName(eye));
      for (Json::ArrayIndex k = 0; k < 3; ++k) params.eyeballcamera_from_head[eye][k] = vector.Element(k).Number(0.0);
    }
  });
  read("subpixel_offsets", [&](const JsonCursor& at) {  // absent: all six values 0
    for (Json::ArrayIndex channel = 0; channel < 3; ++channel) {
      const JsonCursor pair = at.Element(channel);
      for (Json::ArrayIndex k = 0; k < 2; ++k) params.subpixel_offsets[channel][k] = pair.Element(k).Number(0.0);
    }
  });
  if (errors.failed) return false;
  if (params.subpixel_offsets[1][0] != 0.0 || params.subpixel_offsets[1][1] != 0.0) {
    return Fail(error,
                "ERROR:  Sub-pixel pattern currently must be centered on green (i.e. green sub-pixel offset must be "
                "zero).");
  }

  read("green_only_calibration", [&](const JsonCursor& at) { params.green_only_calibration = Flag(at); });
  read("enable_outlier_rejection", [&](const JsonCursor& at) { params.enable_outlier_rejection = Flag(at); });
  read("max_outliers_to_reject", [&](const JsonCursor& at) { params.max_outliers_to_reject = at.Int(0); });
  read("outlier_error_threshold", [&](const JsonCursor& at) { params.outlier_error_threshold = Single(at.Number(10000.0)); });
  read("max_rms_residual", [&](const JsonCursor& at) { params.max_rms_residual = at.Number(1.0); });
  read("cross_validate", [&](const JsonCursor& at) { params.cross_validate = Flag(at); });
  if (errors.failed || !CheckRanges(params, error)) return false;
  return ReadExtractionSettings(params.extraction, file.Member("extraction"), errors, error);
}

bool loadCalibrationParams(const std::string& path, CalibrationParams& params, std::string* error) {
  Json::Value root;
  Json::Reader reader;
  if (!reader.parse(ReadWholeFile(path), root))
    return Fail(error, "ERROR:  Could not parse calibration params JSON file %s.", path.c_str());
  for (const std::string& warning : CalibrationParamsTypoWarnings(root)) std::printf("%s\n", warning.c_str());
  CalibrationParams read;
  if (!fillCalibrationParams(read, root, error)) {
    *error += "\nERROR:  Invalid calibration parameters.";
    return false;
  }
  params = read;
  return true;
}

}  // namespace tessen
