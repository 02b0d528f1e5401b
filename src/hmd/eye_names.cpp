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

Eye EyeFromName(const std::string& name) { return LookupValue(kEyeNames, name.c_str(), eEYE_LEFT); }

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
