// The HMD document (a JSON object) to and from the HmdConfiguration record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "hmd/hmd_configuration.h"

namespace tessen {

// Every member back to its default: class hmd, revision 0, default device section and eyes,
// document style 2, nothing carried.
void ResetHmdConfiguration(HmdConfiguration& config);

// Resets `config`, then fills it from the parsed document `root`: identity members, display
// members, "device", "display_edid" and the per-eye records of the eyes first_eye..last_eye,
// the tracking members, and the rest. Absent members keep their defaults. Top-level members
// that nothing here reads are kept in config.unmodeledMembers.
// A root that is not an object, or a member of the wrong JSON type, gives false with `error`
// naming the member, and leaves `config` reset. Never throws.
bool HmdConfigurationFromJson(HmdConfiguration& config, const Json::Value& root, std::string* error = nullptr);

// A new document object holding each member under its own rule (members that hold their
// defaults are mostly left out; the display members only for class hmd), then the carried
// unmodeled members (a modeled key is never taken from them).
Json::Value HmdConfigurationToJson(const HmdConfiguration& config);

// The path of the first number in `value` that is not finite ("a"."b"[2]), prefixed by `path`;
// the JSON writer would save it as 1e+9999 or null. False when every number is finite.
bool FindNonFiniteNumber(const Json::Value& value, const std::string& path, std::string* found);

// True for the top-level keys that HmdConfigurationFromJson or the tracking reader looks at.
bool IsModeledHmdMember(const std::string& key);
// Those keys, in ascending order.
std::vector<std::string> ModeledHmdMemberNames();

// "hmd", "controller", "generic_tracker", "tracking_reference" (ignoring case) -> the class;
// anything else -> DeviceClass_Unknown.
DeviceClass DeviceClassFromName(const std::string& name);
// "unknown", "hmd", "controller", "generic_tracker", "tracking_reference"; "unknown" for a
// value outside the enumeration.
const char* DeviceClassName(DeviceClass deviceClass);

// A three-letter EDID manufacturer ID: each letter upper-cased and cut to its low five bits
// (A = 1 ... Z = 26), packed first letter highest into 15 bits, and the two bytes of that
// 16-bit number swapped into EDID byte order: "ABC" -> 0x0443 -> 0x4304. Any other length -> 0.
uint32_t EdidVendorFromLetters(const std::string& letters);
// The inverse for a stored value v: letters ((v >> 2) & 31), ((swap16(v) >> 5) & 31) and
// ((v >> 8) & 31), each plus 64.
std::string EdidVendorLetters(uint32_t vendor);
// A product ID written in hexadecimal ("1a2b" -> 0x1A2B, an optional 0x prefix allowed):
// more than four characters, or no leading hexadecimal digit, gives 0.
uint32_t EdidProductFromHex(const std::string& text);

}  // namespace tessen
