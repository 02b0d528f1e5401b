#include "distortion/distortion_type_names.h"

#include "base/name_table.h"

namespace tessen {

namespace {

// All 21 names, in value order; the JSON form depends on these exact texts.
const NameTableEntry<Distortion_Type> kDistortionTypeNames[] = {
    {"DISTORT_NONE", DISTORT_NONE},
    {"DISTORT_POLY2_TANGENT", DISTORT_POLY2_TANGENT},
    {"DISTORT_POLY3_TANGENT", DISTORT_POLY3_TANGENT},
    {"DISTORT_POLY3_TANGENT_SCALED", DISTORT_POLY3_TANGENT_SCALED},
    {"DISTORT_POLY2", DISTORT_POLY2},
    {"DISTORT_POLY3", DISTORT_POLY3},
    {"DISTORT_FOV1", DISTORT_FOV1},
    {"DISTORT_FOV2", DISTORT_FOV2},
    {"DISTORT_FOV3", DISTORT_FOV3},
    {"DISTORT_RPOLY2_1", DISTORT_RPOLY2_1},
    {"DISTORT_RPOLY2_2", DISTORT_RPOLY2_2},
    {"DISTORT_DPOLY3", DISTORT_DPOLY3},
    {"DISTORT_DPOLY3_SCALED", DISTORT_DPOLY3_SCALED},
    {"DISTORT_DPOLY4_SCALED", DISTORT_DPOLY4_SCALED},
    {"DISTORT_DPOLY4_PANELSCALE", DISTORT_DPOLY4_PANELSCALE},
    {"DISTORT_DPOLY4_QUADRATIC_TILT", DISTORT_DPOLY4_QUADRATIC_TILT},
    {"DISTORT_FTHETA", DISTORT_FTHETA},
    {"DISTORT_R1_POLY_4", DISTORT_R1_POLY_4},
    {"DISTORT_EXTENDED_FTHETA", DISTORT_EXTENDED_FTHETA},
    {"DISTORT_BSPLINE", DISTORT_BSPLINE},
    {"DISTORT__COUNT", DISTORT__COUNT},
};

// Source name and line under which a missing name is reported.
constexpr const char* kReportSource = "distortion";
constexpr int kReportLine = 36;

// Marks "no match" for LookupValue; never a value of the table.
constexpr Distortion_Type kNoMatch = static_cast<Distortion_Type>(-1);

}  // namespace

const char* DistortionTypeName(Distortion_Type type) {
  return LookupName(kDistortionTypeNames, type, kReportSource, kReportLine, "Distortion_Type");
}

std::string DistortionTypeNameString(Distortion_Type type) { return DistortionTypeName(type); }

bool LookupDistortionType(const std::string& text, Distortion_Type* type) {
  // A name with an embedded NUL is not a whole-string match for any table entry.
  const Distortion_Type found =
      text.find('\0') == std::string::npos ? LookupValue(kDistortionTypeNames, text.c_str(), kNoMatch) : kNoMatch;
  if (type) *type = found == kNoMatch ? DISTORT_NONE : found;
  return found != kNoMatch;
}

Distortion_Type DistortionTypeFromName(const std::string& text) {
  Distortion_Type type = DISTORT_NONE;
  LookupDistortionType(text, &type);
  return type;
}

}  // namespace tessen
