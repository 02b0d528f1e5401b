/*
 * Finds members of an HMD document that nothing reads at their place but that lie close to a name
 * that is read there, and turns each into a warning line. MemberTypoWarnings walks the known
 * places: the top level, "device", "ipd", and, for every object eye of
 * "tracking_to_eye_transform", the eye itself, its four distortion models and its
 * "scanout_scaling". At each place it hands the object and that place's list of names to
 * AppendMemberTypoWarnings, which collects lines into one vector in walk order.
 */
#include "hmd/member_typos.h"

#include <algorithm>

#include "base/closest_name.h"
#include "hmd/hmd_document.h"

namespace tessen {

namespace {

using Names = std::vector<std::string>;

// These lists must hold exactly the names read at each place; a name that is read but left out
// draws a warning whenever ClosestName finds a listed name near it.
const Names kDeviceMembers = {"eye_target_width_in_pixels", "eye_target_height_in_pixels", "num_windows",
                              "first_eye", "last_eye", "subpixel_shift_red_in_pixels",
                              "subpixel_shift_blue_in_pixels", "hidden_area_mesh", "render_target_scale"};
const Names kIpdMembers = {"high_mm", "low_mm", "minstep_mm", "enable", "default_mm"};
const Names kEyeMembers = {"display_serial_number", "intrinsics",         "eye_to_head",
                           "distortion",            "distortion_red",     "distortion_blue",
                           "inverse_distortion",    "undistort_r2_cutoff", "grow_for_undistort",
                           "scanout_scaling"};
const Names kModelMembers = {"type", "r2max", "nSplineCtrlPts", "center_x", "center_y", "coeffs"};
const Names kScanoutMembers = {"base", "red_src", "red_dest", "blue_src", "blue_dest"};
// The four models share kModelMembers and are checked in every eye.
const char* const kModelKeys[] = {"distortion", "distortion_red", "distortion_blue", "inverse_distortion"};

}  // namespace

void AppendMemberTypoWarnings(const Json::Value& object, const Names& known, const std::string& place,
                              std::vector<std::string>& warnings) {
  if (!object.isObject()) return;
  for (const std::string& name : object.getMemberNames()) {
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    // Also a name that differs only in case: members are matched exactly.
    const std::string suggestion = ClosestName(name, known);
    // ClosestName gives nothing for a name far from every known one, so such a member yields no
    // line.
    if (suggestion.empty()) continue;
    warnings.push_back("WARNING:  unknown member \"" + name + "\" in " + place + "; did you mean \"" + suggestion +
                       "\"?");
  }
}

std::vector<std::string> MemberTypoWarnings(const Json::Value& root) {
  std::vector<std::string> warnings;
  if (!root.isObject()) return warnings;
  AppendMemberTypoWarnings(root, ModeledHmdMemberNames(), "the document", warnings);
  // An absent member reads as null here and is skipped as not an object.
  AppendMemberTypoWarnings(root["device"], kDeviceMembers, "\"device\"", warnings);
  AppendMemberTypoWarnings(root["ipd"], kIpdMembers, "\"ipd\"", warnings);
  const Json::Value& eyes = root["tracking_to_eye_transform"];
  // A non-array eye list stops the walk only after the top level, "device" and "ipd" were checked.
  if (!eyes.isArray()) return warnings;
  for (Json::ArrayIndex k = 0; k < eyes.size(); ++k) {
    const Json::Value& eye = eyes[k];
    if (!eye.isObject()) continue;
    AppendMemberTypoWarnings(eye, kEyeMembers, "\"tracking_to_eye_transform\"[" + std::to_string(k) + "]", warnings);
    // The model and scanout places don't name the eye, so the same typo in both eyes gives two
    // identical lines.
    for (const char* key : kModelKeys) AppendMemberTypoWarnings(eye[key], kModelMembers, std::string("\"") + key + "\"", warnings);
    AppendMemberTypoWarnings(eye["scanout_scaling"], kScanoutMembers, "\"scanout_scaling\"", warnings);
  }
  return warnings;
}

}  // namespace tessen
