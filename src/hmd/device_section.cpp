/*
 * Reads and writes the HMD document's "device" object to and from a DeviceSection, and checks that
 * its three required counts are set. Reading goes through a JsonCursor that records failures such
 * as a wrong-typed member or a bad eye name. The Json::Value overload wraps the cursor reader and
 * resets the section when anything failed. Writing leaves out most members whose value equals what
 * reading gives when they are absent. IsDeviceSectionComplete and IncompleteDeviceMembers apply
 * the same three tests.
 */
#include "hmd/device_section.h"

#include <algorithm>

#include "base/closest_name.h"
#include "base/json_cursor.h"
#include "hmd/eye_names.h"

namespace tessen {

namespace {

// Used both as the read default and as the value the writer omits, so an absent
// "render_target_scale" reads back unchanged; the two uses must stay one constant.
constexpr float kDefaultRenderTargetScale = 1.4f;

// Only eyes 0 and 1 have records; a range reaching past them is cut to them.
Eye ClipEye(Eye eye) { return static_cast<Eye>(std::min<int32_t>(std::max<int32_t>(eye, eEYE_LEFT), eEYE_RIGHT)); }

void ReadShift(float (&shift)[2], const JsonCursor& at) {
  // Both components start at 0, so an absent, null or short array leaves 0 wherever nothing is
  // given: [0.5] gives {0.5, 0}.
  shift[0] = shift[1] = 0.0f;
  if (!at.ArrayOrNull()) return;
  shift[0] = at.Element(0).Float(0.0f);
  shift[1] = at.Element(1).Float(0.0f);
}

void WriteShift(Json::Value& object, const char* key, const float (&shift)[2]) {
  const double x = shift[0];
  const double y = shift[1];
  // Computed in double: any non-zero component makes the sum positive, so (0, -0.25) is written,
  // while (0, 0) and any NaN component, for which the comparison is false, are left out.
  if (x * x + y * y > 0.0) {
    Json::Value array(Json::arrayValue);
    array.append(static_cast<double>(shift[0]));
    array.append(static_cast<double>(shift[1]));
    object[key] = array;
  }
}

// An eye by name; absent or null is eEYE_LEFT. A name that is no eye's is refused, with the
// closest name when there is one: read as the left eye, a misspelt "last_eye" dropped the right
// eye's record without a word.
Eye ReadEye(const JsonCursor& at) {
  Eye eye = eEYE_LEFT;
  // Checked before String, so null is the left eye and not a type error.
  if (at.IsNull()) return eye;
  const std::string name = at.String("eEYE_LEFT");
  // After a type failure the cursor already holds the error, so the left eye is returned with no
  // second message; on a match LookupEye has set `eye`.
  if (at.failed() || LookupEye(name, &eye)) return eye;
  // The suggestion only shapes the message; the returned eye stays eEYE_LEFT, and the caller
  // learns of the refusal through the cursor.
  const std::string suggestion = ClosestName(name, EyeEnumerationNames());
  at.Fail("is \"" + name + "\", which names no eye" +
          (suggestion.empty() ? std::string(" (eEYE_LEFT or eEYE_RIGHT)") : "; did you mean \"" + suggestion + "\"?"));
  return eye;
}

}  // namespace

void ReadDeviceSection(DeviceSection& section, const JsonCursor& at) {
  // Reset first, so absent or null members end up at their defaults and not at the section's
  // earlier contents.
  section = DeviceSection();
  if (!at.ObjectOrNull()) return;
  section.eye_target_width_in_pixels = at.Member("eye_target_width_in_pixels").Int(0);
  section.eye_target_height_in_pixels = at.Member("eye_target_height_in_pixels").Int(0);
  section.num_windows = at.Member("num_windows").Int(0);
  // Clipping follows the lookup, so a name that maps past eEYE_RIGHT still reads as the right eye.
  section.first_eye = ClipEye(ReadEye(at.Member("first_eye")));
  section.last_eye = ClipEye(ReadEye(at.Member("last_eye")));
  ReadShift(section.subpixel_shift_red_in_pixels, at.Member("subpixel_shift_red_in_pixels"));
  ReadShift(section.subpixel_shift_blue_in_pixels, at.Member("subpixel_shift_blue_in_pixels"));
  const int32_t mesh = at.Member("hidden_area_mesh").Int(0);
  // Absent reads as 0 and stays 0; 7 or -1 becomes 1, which the writer then emits because it is
  // not 0.
  section.hidden_area_mesh = (mesh >= 0 && mesh <= 6) ? mesh : 1;
  section.render_target_scale = at.Member("render_target_scale").Float(kDefaultRenderTargetScale);
}

bool ReadDeviceSection(DeviceSection& section, const Json::Value& value, std::string* error) {
  JsonReadErrors errors;
  ReadDeviceSection(section, JsonCursor(value, errors, "the device section"));
  if (!errors.failed) return true;
  // On failure the partly filled section is replaced by the defaults, so the caller never sees a
  // mix of read and default values.
  section = DeviceSection();
  if (error) *error = errors.message;
  return false;
}

Json::Value WriteDeviceSection(const DeviceSection& section) {
  Json::Value object(Json::objectValue);
  if (section.eye_target_width_in_pixels != 0) object["eye_target_width_in_pixels"] = section.eye_target_width_in_pixels;
  if (section.eye_target_height_in_pixels != 0) object["eye_target_height_in_pixels"] = section.eye_target_height_in_pixels;
  if (section.num_windows != 0) object["num_windows"] = section.num_windows;
  // The eyes are written even at their defaults, unlike the counts.
  object["first_eye"] = EyeName(section.first_eye);
  object["last_eye"] = EyeName(section.last_eye);
  WriteShift(object, "subpixel_shift_red_in_pixels", section.subpixel_shift_red_in_pixels);
  WriteShift(object, "subpixel_shift_blue_in_pixels", section.subpixel_shift_blue_in_pixels);
  if (section.hidden_area_mesh != 0) object["hidden_area_mesh"] = section.hidden_area_mesh;
  // Exact float comparison: only a value equal to the constant, such as one read from an absent
  // member, is omitted.
  if (section.render_target_scale != kDefaultRenderTargetScale) {
    object["render_target_scale"] = static_cast<double>(section.render_target_scale);
  }
  return object;
}

bool IsDeviceSectionComplete(const DeviceSection& section) {
  return section.eye_target_width_in_pixels > 0 && section.eye_target_height_in_pixels > 0 &&
         section.num_windows > 0;
}

std::string IncompleteDeviceMembers(const DeviceSection& section) {
  std::string names;
  // Quotes each failing name and separates names with ", ": width 0, height 10 and num_windows -1
  // list the width and window-count names in that order, skipping height.
  const auto add = [&](bool missing, const char* name) {
    if (!missing) return;
    if (!names.empty()) names += ", ";
    names += std::string("\"") + name + "\"";
  };
  // These three tests are the negations of IsDeviceSectionComplete's, so the result is "" exactly
  // when that returns true.
  add(section.eye_target_width_in_pixels <= 0, "eye_target_width_in_pixels");
  add(section.eye_target_height_in_pixels <= 0, "eye_target_height_in_pixels");
  add(section.num_windows <= 0, "num_windows");
  return names;
}

}  // namespace tessen
