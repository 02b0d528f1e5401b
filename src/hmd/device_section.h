// The "device" section of the HMD document: per-eye display size, window count, the range of
// eyes the document describes, sub-pixel shifts, hidden-area mesh and render-target scale.
#pragma once

#include <string>

#include <json/value.h>

#include "hmd/hmd_configuration.h"

namespace tessen {

class JsonCursor;

// Fills `section` from the "device" object (null or absent gives the defaults). Eyes are read
// by name (LookupEye; absent or null ones are eEYE_LEFT); first_eye and last_eye are then
// clipped to the two eyes the configuration holds, so a last_eye of eNUM_EYES reads as
// eEYE_RIGHT. A "hidden_area_mesh" outside 0..6 becomes 1.
// False, with `error` naming the member, when a member has the wrong JSON type or an eye's name
// is none of LookupEye's ("\"device\".\"last_eye\" is \"eEYE_RIGTH\", which names no eye; did you
// mean \"eEYE_RIGHT\"?").
bool ReadDeviceSection(DeviceSection& section, const Json::Value& value, std::string* error = nullptr);
void ReadDeviceSection(DeviceSection& section, const JsonCursor& at);

// The counts and "hidden_area_mesh" when not 0, "first_eye" and "last_eye" always (by name),
// a sub-pixel shift when x^2 + y^2 > 0, "render_target_scale" when not 1.4.
Json::Value WriteDeviceSection(const DeviceSection& section);

// True when the display width, display height and window count are all greater than 0.
bool IsDeviceSectionComplete(const DeviceSection& section);

// The names of the members that make the section incomplete (0, negative or absent), quoted and
// joined by ", " in the order width, height, window count; "" when the section is complete.
std::string IncompleteDeviceMembers(const DeviceSection& section);

}  // namespace tessen
