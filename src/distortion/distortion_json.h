// The JSON object form of a DistortionModel:
//   {"type": "DISTORT_POLY3", "r2max": 4.0, "nSplineCtrlPts": 10,
//    "center_x": 0.01, "center_y": -0.02, "coeffs": [0.1, -0.2, 0.03]}
// Every member is optional; an absent one means its default. clampR2 is not part of it.
#pragma once

#include <string>

#include <json/value.h>

#include "base/json_cursor.h"
#include "distortion/distortion_model.h"

namespace tessen {

// Fills every JSON-backed field of `model` from `value`, an object or null (null, as for a
// missing member of a parent object, gives all defaults). clampR2 is left as it was.
// - "type" is matched ignoring case (DistortionTypeFromName); an unrecognised name reads as
//   DISTORT_NONE and prints a warning so that a typo does not pass unnoticed.
// - "coeffs": up to 16 numbers; missing ones are 0, extra ones ignored.
// A member of the wrong JSON type returns false with *error naming it ("\"r2max\" is not a
// number"), a value that is neither object nor null with "is not an object" (the caller
// names the value, see JsonCursor::FailInside); `model` is then unchanged.
bool ReadDistortionModel(DistortionModel& model, const Json::Value& value, std::string* error = nullptr);
// The same at a place in a larger document read with ModelJsonRules: a problem is recorded in
// the cursor's errors, and `model` may then be partly read. The unknown-type warning is left out
// once a problem has been recorded, as the document is refused anyway.
void ReadDistortionModel(DistortionModel& model, const JsonCursor& at);

// The rules of the model, camera-intrinsics and tracking-member readers: the default ones, but a
// refused integer reads "is not an integer" whatever the reason.
JsonReadRules ModelJsonRules();

// Only the fields that differ from their defaults; JSON null for a model that is all
// defaults (callers leave the member out then):
// - "type" unless DISTORT_NONE;
// - "r2max" when |r2max - 16| > 1e-5f (a not-a-number r2max is not written);
// - "nSplineCtrlPts" (an integer) unless 8;
// - "center_x" and "center_y" together, when either is non-zero;
// - "coeffs" c0..ck with k the highest index holding a non-zero coefficient (NaN counts as
//   zero in that search), left out when there is none.
Json::Value WriteDistortionModel(const DistortionModel& model);

}  // namespace tessen
