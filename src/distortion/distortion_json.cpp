#include "distortion/distortion_json.h"

#include <cmath>
#include <cstdio>

#include "distortion/distortion_type_names.h"
#include "distortion/json_access.h"

namespace {

constexpr int kCoeffCount = 16;
constexpr double kDefaultR2max = 16.0;
constexpr int32_t kDefaultSplineCtrlPts = 8;

}  // namespace

bool ReadDistortionModel(DistortionModel& model, const Json::Value& value, std::string* error) {
  if (!value.isNull() && !value.isObject()) {
    if (error) *error = "is not an object";
    return false;
  }
  DistortionModel read = model;

  std::string typeName;
  if (!GetStringMember(value, "type", "DISTORT_NONE", &typeName, error)) return false;
  // Absent and null mean "no type"; only a name that matches nothing is worth a warning.
  const bool typeGiven = value.isObject() && value.isMember("type") && !value["type"].isNull();
  if (!LookupDistortionType(typeName, &read.type) && typeGiven) {
    printf("WARNING:  Unknown distortion type \"%s\" read as DISTORT_NONE.\n", typeName.c_str());
  }
  if (!GetDoubleMember(value, "r2max", kDefaultR2max, &read.r2max, error)) return false;
  if (!GetIntMember(value, "nSplineCtrlPts", kDefaultSplineCtrlPts, &read.nSplineCtrlPts, error)) return false;
  if (!GetDoubleMember(value, "center_x", 0.0, &read.center_x, error)) return false;
  if (!GetDoubleMember(value, "center_y", 0.0, &read.center_y, error)) return false;
  const Json::Value coeffs = value.isObject() ? value.get("coeffs", Json::Value()) : Json::Value();
  if (!GetNumberArray(coeffs, "coeffs", kCoeffCount, 0.0, read.coeffs, error)) return false;

  model = read;
  return true;
}

Json::Value WriteDistortionModel(const DistortionModel& model) {
  Json::Value value;  // null until the first member is added
  if (model.type != DISTORT_NONE) value["type"] = DistortionTypeName(model.type);
  // The threshold is the single-precision 1e-5, kept so that files round-trip as before.
  if (std::fabs(model.r2max - kDefaultR2max) > static_cast<double>(1e-5f)) value["r2max"] = model.r2max;
  if (model.nSplineCtrlPts != kDefaultSplineCtrlPts) value["nSplineCtrlPts"] = Json::Value(model.nSplineCtrlPts);
  if (model.center_x != 0.0 || model.center_y != 0.0) {
    value["center_x"] = model.center_x;
    value["center_y"] = model.center_y;
  }
  int last = -1;
  for (int j = 0; j < kCoeffCount; ++j) {
    if (model.coeffs[j] != 0.0 && !std::isnan(model.coeffs[j])) last = j;
  }
  if (last >= 0) {
    Json::Value coeffs(Json::arrayValue);
    for (int j = 0; j <= last; ++j) coeffs.append(model.coeffs[j]);
    value["coeffs"] = coeffs;
  }
  return value;
}
