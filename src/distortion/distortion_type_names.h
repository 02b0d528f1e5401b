// Names of the distortion types: the text stored in JSON and shown in messages.
#pragma once

#include <string>

#include "distortion/distortion_model.h"

namespace tessen {

// Name of `type` ("DISTORT_POLY3", ..., "DISTORT__COUNT"). A value outside 0..20 is reported
// through ReportAssert ("Missing String for Distortion_Type (<value>)") and gives "Unknown".
const char* DistortionTypeName(Distortion_Type type);
std::string DistortionTypeNameString(Distortion_Type type);

// The type whose name equals `text` ignoring ASCII case, whole string against whole string;
// DISTORT_NONE when none does. "DISTORT__COUNT" gives DISTORT__COUNT.
Distortion_Type DistortionTypeFromName(const std::string& text);

// As DistortionTypeFromName, and tells whether the name was one of the table's.
bool LookupDistortionType(const std::string& text, Distortion_Type* type);

}  // namespace tessen
