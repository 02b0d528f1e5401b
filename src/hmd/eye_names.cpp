#include "hmd/eye_names.h"

#include "base/name_table.h"

namespace tessen {

namespace {

const NameTableEntry<Eye> kEyeNames[] = {
    {"eEYE_LEFT", eEYE_LEFT},   {"eEYE_L", eEYE_LEFT}, {"eEYE_FIRST", eEYE_LEFT},
    {"eEYE_RIGHT", eEYE_RIGHT}, {"eEYE_R", eEYE_RIGHT}, {"eNUM_EYES", eNUM_EYES},
};

// The place the lookup reports from, as the headset library names it.
constexpr const char* kLookupSource = "stereo_setup";
constexpr int kLookupLine = 57;

}  // namespace

bool LookupEye(const std::string& name, Eye* eye) {
  // eNUM_EYES + 1 names nothing in the table, so it tells a match from none.
  const Eye none = static_cast<Eye>(eNUM_EYES + 1);
  const Eye found = LookupValue(kEyeNames, name.c_str(), none);
  if (found == none) return false;
  *eye = found;
  return true;
}

std::vector<std::string> EyeEnumerationNames() {
  std::vector<std::string> names;
  for (const auto& entry : kEyeNames) names.push_back(entry.name);
  return names;
}

const char* EyeName(Eye eye) { return LookupName(kEyeNames, eye, kLookupSource, kLookupLine, "Eye"); }

const char* EyeSideName(int eye) {
  if (eye == eEYE_LEFT) return "left";
  if (eye == eEYE_RIGHT) return "right";
  return nullptr;
}

bool ParseEyeSide(const std::string& name, Eye* eye, std::string* error) {
  for (const Eye side : {eEYE_LEFT, eEYE_RIGHT}) {
    if (name == EyeSideName(side)) {
      *eye = side;
      return true;
    }
  }
  if (error) *error = "Eye is not \"left\" or \"right\" ( " + name + " )";
  return false;
}

}  // namespace tessen
