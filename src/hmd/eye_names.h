// The names of the eye enumeration as stored in the "device" section ("first_eye", "last_eye").
#pragma once

#include <string>

#include "hmd/hmd_configuration.h"

namespace tessen {

// Compares `name` with "eEYE_LEFT", "eEYE_L", "eEYE_FIRST", "eEYE_RIGHT", "eEYE_R", "eNUM_EYES"
// in that order, ignoring case; the first match gives its value, no match gives eEYE_LEFT.
Eye EyeFromName(const std::string& name);

// The first name with `eye`'s value ("eEYE_LEFT", "eEYE_RIGHT", "eNUM_EYES"); a value without a
// name is reported through ReportAssert ("Missing String for Eye (<value>)", source
// "stereo_setup") and gives "Unknown".
const char* EyeName(Eye eye);

}  // namespace tessen
