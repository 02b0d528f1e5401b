/*
 * Fills CalibrationParams from a parsed JSON object key by key. It reads through a JsonCursor that
 * records the first conversion failure in a shared JsonReadErrors. loadCalibrationParams parses
 * the file and calls the filler, and returns no value if either step fails. Each read passes its
 * own fallback value, and an unknown distortion model name only warns. A non-zero green sub-pixel
 * offset is refused before the last keys are read.
 */
#include "calibration/calibration_params.h"

#include <json/json.h>

#include <cstdio>
#include <cstdlib>

#include "base/file_io.h"
#include "base/json_cursor.h"
#include "distortion/distortion_type_names.h"

bool fillCalibrationParams(CalibrationParams& params, const Json::Value& root) {
  // A null root is let through; only a non-null value that is not an object is refused.
  if (!root.isNull() && !root.isObject()) {
    std::printf("ERROR:  Calibration params JSON file does not hold an object.\n");
    return false;
  }
  JsonReadErrors errors;
  JsonReadRules rules;
  rules.conversions = JsonReadRules::Conversions::kAsJsonCpp;
  const JsonCursor file(root, errors, "", rules);
  // One key after another; the first value that cannot be converted is named with its key, and
  // the keys after it are not read.
  auto read = [&](const char* key, auto use) {
    if (errors.failed) return;
    use(file.Member(key));
    // The check after use() prints only when this key caused the failure, since a failure from an
    // earlier key returned above.
    if (errors.failed) std::printf("ERROR:  \"%s\" in calibration params JSON file %s.\n", key, errors.problem.c_str());
  };

  std::string model;
  read("eyeball_camera", [&](const JsonCursor& at) { params.eyeball_camera = at.String(); });
  read("distortion_model", [&](const JsonCursor& at) { model = at.String("DISTORT_DPOLY3"); });
  // A failure on the first two keys returns here, before the lookup warns about a name that was
  // never read.
  if (errors.failed) return false;
  // An unknown name is not an error: only a warning is printed, and reading goes on.
  if (!LookupDistortionType(model, &params.distortion_model)) {
    std::printf("WARNING:  Unknown distortion type \"%s\" read as DISTORT_NONE.\n", model.c_str());
  }
  // Flags are the integer conversion tested against 0.
  read("dot_brightness_threshold", [&](const JsonCursor& at) { params.dot_brightness_threshold = at.Int(0); });
  read("dot_diameter", [&](const JsonCursor& at) { params.dot_diameter = at.Int(0); });
  read("dot_separation", [&](const JsonCursor& at) { params.dot_separation = at.Int(0); });
  read("use_loss_function", [&](const JsonCursor& at) { params.use_loss_function = at.Int(0) != 0; });
  read("loss_function_parameter", [&](const JsonCursor& at) { params.loss_function_parameter = at.Float(1.0f); });
  read("eyeball_rotation_estimate", [&](const JsonCursor& at) {
    // Exactly three elements are read; any further elements are ignored.
    for (Json::ArrayIndex k = 0; k < 3; ++k) {
      params.eyeball_rotation_estimate[k] = static_cast<float>(at.Element(k).Number(0.0));
    }
  });
  read("calibrate_eye_to_head", [&](const JsonCursor& at) { params.calibrate_eye_to_head = at.Int(0) != 0; });
  read("eyeballcamera_from_head", [&](const JsonCursor& at) {
    // eyeName gives the member keys "left" and "right" for eyes 0 and 1.
    for (int eye = 0; eye < 2; ++eye) {
      const JsonCursor vector = at.Member(eyeName(eye).c_str());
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
  // Channel 1 is green, as the message says; both of its offsets must be exactly 0.
  if (params.subpixel_offsets[1][0] != 0.0 || params.subpixel_offsets[1][1] != 0.0) {
    std::printf(
        "ERROR:  Sub-pixel pattern currently must be centered on green (i.e. green sub-pixel offset must be "
        "zero).\n");
    return false;
  }

  read("green_only_calibration", [&](const JsonCursor& at) { params.green_only_calibration = at.Int(0) != 0; });
  read("enable_outlier_rejection", [&](const JsonCursor& at) { params.enable_outlier_rejection = at.Int(0) != 0; });
  read("max_outliers_to_reject", [&](const JsonCursor& at) { params.max_outliers_to_reject = at.Int(0); });
  read("outlier_error_threshold", [&](const JsonCursor& at) { params.outlier_error_threshold = at.Float(10000.0f); });
  // A failure on any of the last four keys makes the result false.
  return !errors.failed;
}

std::optional<CalibrationParams> loadCalibrationParams(const std::string& path) {
  Json::Value root;
  Json::Reader reader;
  if (!reader.parse(ReadWholeFile(path), root)) {
    std::printf("ERROR:  Could not parse calibration params JSON file %s.\n", path.c_str());
    return std::nullopt;
  }
  CalibrationParams params;
  // A bad value prints two lines: the key's line from the filler, then this general one.
  if (!fillCalibrationParams(params, root)) {
    std::printf("ERROR:  Invalid calibration parameters.\n");
    return std::nullopt;
  }
  return params;
}

std::string eyeName(int eyeIndex) {
  if (eyeIndex == 0) return "left";
  if (eyeIndex == 1) return "right";
  std::printf("ERROR:  Invalid eye index in calibration params JSON file.\n");
  // Any other index ends the process with status 1 instead of returning.
  std::exit(1);
}
