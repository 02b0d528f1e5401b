// The names of the eyes, in their two forms: the eye enumeration as stored in the "device"
// section ("first_eye", "last_eye"), and the side names "left" and "right" by which the command
// line, the calibration files and folders and the messages name an eye.
#pragma once

#include <string>
#include <vector>

#include "hmd/hmd_configuration.h"

namespace tessen {

// Compares `name` with "eEYE_LEFT", "eEYE_L", "eEYE_FIRST", "eEYE_RIGHT", "eEYE_R", "eNUM_EYES"
// in that order, ignoring case; the first match gives its value in `eye` and true. No match
// gives false and leaves `eye` as it was.
bool LookupEye(const std::string& name, Eye* eye);

// The names LookupEye knows, in its order.
std::vector<std::string> EyeEnumerationNames();

// The first name with `eye`'s value ("eEYE_LEFT", "eEYE_RIGHT", "eNUM_EYES"); a value without a
// name is reported through ReportAssert ("Missing String for Eye (<value>)", source
// "stereo_setup") and gives "Unknown".
const char* EyeName(Eye eye);

// The side name of eye index `eye`: "left" for 0 (eEYE_LEFT), "right" for 1 (eEYE_RIGHT);
// nullptr for any other value, which names no eye.
const char* EyeSideName(int eye);

// The eye named `name`, exactly "left" or "right" (case-sensitive). Anything else leaves `eye`
// as it was and gives false with `error` = "Eye is not "left" or "right" ( <name> )".
bool ParseEyeSide(const std::string& name, Eye* eye, std::string* error);

}  // namespace tessen
