#include "calibration/calibration_params.h"

#include <json/json.h>

#include <cstdio>
#include <cstdlib>

#include "base/file_io.h"
#include "distortion/distortion_type_names.h"

namespace {

// Reads one key after another and stops at the first value it cannot convert, after printing
// which key held it. JsonCpp's as*() would throw there; every value is checked first.
class ParamsReader {
 public:
  explicit ParamsReader(const Json::Value& root) : root_(root) {}

  bool ok() const { return ok_; }

  // The member, or null when absent.
  const Json::Value& member(const char* key) const {
    static const Json::Value none;
    return present(key) ? root_[key] : none;
  }

  bool present(const char* key) const { return root_.isObject() && root_.isMember(key); }

  std::string text(const char* key, const char* fallback) {
    if (!ok_ || !present(key)) return fallback;
    const Json::Value& v = root_[key];
    if (v.isArray() || v.isObject()) return fail(key, "is not a string"), fallback;
    return v.asString();  // numbers and flags convert to their text, as JsonCpp does
  }

  int integer(const char* key) { return toInt(key, member(key)); }

  bool flag(const char* key) { return integer(key) != 0; }

  // Through single precision, as JsonCpp's asFloat().
  double singleThenDouble(const char* key, double fallback) {
    if (!ok_ || !present(key)) return fallback;
    return static_cast<double>(static_cast<float>(toDouble(key, root_[key])));
  }

  // Element `index` of an array (null reads as an empty array); 0 when missing.
  double element(const char* key, const Json::Value& array, Json::ArrayIndex index) {
    if (!ok_) return 0.0;
    if (!array.isNull() && !array.isArray()) return fail(key, "is not an array"), 0.0;
    return index < array.size() ? toDouble(key, array[index]) : 0.0;
  }

  // Member `name` of an object (null has no members).
  const Json::Value& field(const char* key, const Json::Value& object, const char* name) {
    static const Json::Value none;
    if (!ok_) return none;
    if (!object.isNull() && !object.isObject()) return fail(key, "is not an object"), none;
    return object.isObject() && object.isMember(name) ? object[name] : none;
  }

  // Element `index` of an array that holds arrays.
  const Json::Value& item(const char* key, const Json::Value& array, Json::ArrayIndex index) {
    static const Json::Value none;
    if (!ok_) return none;
    if (!array.isNull() && !array.isArray()) return fail(key, "is not an array"), none;
    return index < array.size() ? array[index] : none;
  }

 private:
  int toInt(const char* key, const Json::Value& v) {
    if (!ok_) return 0;
    if (!(v.isNull() || v.isBool() || v.isNumeric())) return fail(key, "is not a number"), 0;
    if (!v.isConvertibleTo(Json::intValue)) return fail(key, "is out of range"), 0;
    return v.asInt();  // truncates toward zero
  }

  double toDouble(const char* key, const Json::Value& v) {
    if (!ok_) return 0.0;
    if (!(v.isNull() || v.isBool() || v.isNumeric())) return fail(key, "is not a number"), 0.0;
    return v.asDouble();
  }

  void fail(const char* key, const char* problem) {
    std::printf("ERROR:  \"%s\" in calibration params JSON file %s.\n", key, problem);
    ok_ = false;
  }

  const Json::Value& root_;
  bool ok_ = true;
};

}  // namespace

bool fillCalibrationParams(CalibrationParams& params, const Json::Value& root) {
  if (!root.isNull() && !root.isObject()) {
    std::printf("ERROR:  Calibration params JSON file does not hold an object.\n");
    return false;
  }
  ParamsReader in(root);

  params.eyeball_camera = in.text("eyeball_camera", "");
  const std::string model = in.text("distortion_model", "DISTORT_DPOLY3");
  if (!in.ok()) return false;
  if (!LookupDistortionType(model, &params.distortion_model)) {
    std::printf("WARNING:  Unknown distortion type \"%s\" read as DISTORT_NONE.\n", model.c_str());
  }
  params.dot_brightness_threshold = in.integer("dot_brightness_threshold");
  params.dot_diameter = in.integer("dot_diameter");
  params.dot_separation = in.integer("dot_separation");
  params.use_loss_function = in.flag("use_loss_function");
  params.loss_function_parameter = in.singleThenDouble("loss_function_parameter", 1.0);

  const char* rotationKey = "eyeball_rotation_estimate";
  const Json::Value& rotation = in.member(rotationKey);
  for (Json::ArrayIndex k = 0; k < 3; ++k) {
    params.eyeball_rotation_estimate[k] = static_cast<float>(in.element(rotationKey, rotation, k));
  }

  params.calibrate_eye_to_head = in.flag("calibrate_eye_to_head");

  const char* cameraKey = "eyeballcamera_from_head";
  const Json::Value& fromHead = in.member(cameraKey);
  for (int eye = 0; eye < 2; ++eye) {
    const Json::Value& vector = in.field(cameraKey, fromHead, eyeName(eye).c_str());
    for (Json::ArrayIndex k = 0; k < 3; ++k) params.eyeballcamera_from_head[eye][k] = in.element(cameraKey, vector, k);
  }

  const char* offsetsKey = "subpixel_offsets";
  const Json::Value& offsets = in.member(offsetsKey);  // absent: all six values 0
  for (Json::ArrayIndex channel = 0; channel < 3; ++channel) {
    const Json::Value& pair = in.item(offsetsKey, offsets, channel);
    for (Json::ArrayIndex k = 0; k < 2; ++k) params.subpixel_offsets[channel][k] = in.element(offsetsKey, pair, k);
  }
  if (!in.ok()) return false;
  if (params.subpixel_offsets[1][0] != 0.0 || params.subpixel_offsets[1][1] != 0.0) {
    std::printf(
        "ERROR:  Sub-pixel pattern currently must be centered on green (i.e. green sub-pixel offset must be "
        "zero).\n");
    return false;
  }

  params.green_only_calibration = in.flag("green_only_calibration");
  params.enable_outlier_rejection = in.flag("enable_outlier_rejection");
  params.max_outliers_to_reject = in.integer("max_outliers_to_reject");
  params.outlier_error_threshold = in.singleThenDouble("outlier_error_threshold", 10000.0);
  return in.ok();
}

std::optional<CalibrationParams> loadCalibrationParams(const std::string& path) {
  Json::Value root;
  Json::Reader reader;
  if (!reader.parse(ReadWholeFile(path), root)) {
    std::printf("ERROR:  Could not parse calibration params JSON file %s.\n", path.c_str());
    return std::nullopt;
  }
  CalibrationParams params;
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
  std::exit(1);
}
