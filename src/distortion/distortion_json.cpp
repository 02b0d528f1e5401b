/*
 * Reads and writes the JSON object of a DistortionModel through JsonCursor. The cursor reader
 * fills each field from its member with a default. The Json::Value overload wraps that reader in
 * ReadJsonRecord with ModelJsonRules. The writer emits only the fields that differ from the same
 * defaults, so an omitted field reads back as its value.
 */
#include "distortion/distortion_json.h"

#include <cmath>
#include <cstdio>

#include "distortion/distortion_type_names.h"

namespace tessen {

namespace {

// Both reader and writer use this count: the reader ignores array items past it.
constexpr int kCoeffCount = 16;
constexpr double kDefaultR2max = 16.0;
constexpr int32_t kDefaultSplineCtrlPts = 8;

}  // namespace

JsonReadRules ModelJsonRules() {
  JsonReadRules rules;
  // With this off, an out-of-range integer such as 4294967296 reads "is not an integer", like a
  // fractional one.
  rules.namesIntegerRange = false;
  return rules;
}

void ReadDistortionModel(DistortionModel& model, const JsonCursor& at) {
  // Only null or an object goes on; null makes every member below take its default.
  if (!at.ObjectOrNull()) return;
  const JsonCursor type = at.Member("type");
  const std::string typeName = type.String("DISTORT_NONE");
  // Absent and null mean "no type"; only a name that matches nothing is worth a warning.
  if (!LookupDistortionType(typeName, &model.type) && !type.IsNull() && !at.failed()) {
    printf("WARNING:  Unknown distortion type \"%s\" read as DISTORT_NONE.\n", typeName.c_str());
  }
  model.r2max = at.Member("r2max").Number(kDefaultR2max);
  model.nSplineCtrlPts = at.Member("nSplineCtrlPts").Int(kDefaultSplineCtrlPts);
  model.center_x = at.Member("center_x").Number(0.0);
  model.center_y = at.Member("center_y").Number(0.0);
  const JsonCursor coeffs = at.Member("coeffs");
  // Only a "coeffs" of the wrong type returns here. An absent one reads as null, so every Element
  // gives 0 and stale coefficients are cleared.
  if (!coeffs.ArrayOrNull()) return;
  for (int j = 0; j < kCoeffCount; ++j) model.coeffs[j] = coeffs.Element(j).Number(0.0);
}

bool ReadDistortionModel(DistortionModel& model, const Json::Value& value, std::string* error) {
  return ReadJsonRecord(model, value, error, ReadDistortionModel, ModelJsonRules());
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
    // NaN counts as zero when finding the last coefficient, but a NaN below that index is still
    // appended.
    if (model.coeffs[j] != 0.0 && !std::isnan(model.coeffs[j])) last = j;
  }
  if (last >= 0) {
    Json::Value coeffs(Json::arrayValue);
    for (int j = 0; j <= last; ++j) coeffs.append(model.coeffs[j]);
    value["coeffs"] = coeffs;
  }
  return value;
}

}  // namespace tessen
