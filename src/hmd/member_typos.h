// Warnings for members of an HMD document (and of other JSON files) that look like misspelt
// known ones.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

namespace tessen {

// One line per member, at the top level, in "device", "ipd", an eye of
// "tracking_to_eye_transform", one of its four distortion models or its "scanout_scaling",
// that nothing reads at that place but that is within two edits (ClosestName) of a member that
// is read there:
//   WARNING:  unknown member "coefs" in "distortion"; did you mean "coeffs"?
// The place is the member holding the object ("the document" at the top level,
// "tracking_to_eye_transform"[k] for an eye). Such a member is otherwise ignored, so the
// picture would silently come out uncorrected. Other unknown members give no line. The lines
// have no final newline; the document's own order is kept.
std::vector<std::string> MemberTypoWarnings(const Json::Value& root);

// The same lines for the members of one object (none when it is not an object) against the
// names read there, appended to `warnings`; `place` names the object in the line.
void AppendMemberTypoWarnings(const Json::Value& object, const std::vector<std::string>& known,
                              const std::string& place, std::vector<std::string>& warnings);

}  // namespace tessen
