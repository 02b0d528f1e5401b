/*
 * Checks the distortion-type name table in both directions. Every value 0..20 must give its stored
 * name, and that name must read back to the same value. Lookups ignore case but must match the
 * whole string. A value without a name goes to the log listeners, not to standard output, and
 * gives "Unknown".
 */
#include "distortion/distortion_type_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/diagnostics.h"

namespace tessen {

namespace {

// The stored names, in value order; files written by other tools depend on this exact text.
const char* const kNames[] = {
    "DISTORT_NONE",          "DISTORT_POLY2_TANGENT",        "DISTORT_POLY3_TANGENT",
    "DISTORT_POLY3_TANGENT_SCALED", "DISTORT_POLY2",         "DISTORT_POLY3",
    "DISTORT_FOV1",          "DISTORT_FOV2",                 "DISTORT_FOV3",
    "DISTORT_RPOLY2_1",      "DISTORT_RPOLY2_2",             "DISTORT_DPOLY3",
    "DISTORT_DPOLY3_SCALED", "DISTORT_DPOLY4_SCALED",        "DISTORT_DPOLY4_PANELSCALE",
    "DISTORT_DPOLY4_QUADRATIC_TILT", "DISTORT_FTHETA",       "DISTORT_R1_POLY_4",
    "DISTORT_EXTENDED_FTHETA", "DISTORT_BSPLINE",            "DISTORT__COUNT",
};

// The loop runs up to and including DISTORT__COUNT (20), which has a name of its own, so all 21
// names are checked.
TEST(DistortionTypeNames, EveryValueHasItsNameAndReadsBack) {
  for (int value = 0; value <= 20; ++value) {
    const auto type = static_cast<Distortion_Type>(value);
    EXPECT_STREQ(DistortionTypeName(type), kNames[value]);
    EXPECT_EQ(DistortionTypeNameString(type), kNames[value]);
    EXPECT_EQ(DistortionTypeFromName(kNames[value]), type);
  }
}

TEST(DistortionTypeNames, FromNameIgnoresCaseButMatchesWholeNames) {
  struct Case {
    const char* text;
    Distortion_Type expected;
  } cases[] = {
      {"distort_poly3", DISTORT_POLY3},
      {"Distort_BSpline", DISTORT_BSPLINE},
      {"DISTORT__COUNT", DISTORT__COUNT},
      {"POLY3", DISTORT_NONE},
      {"DISTORT_POLY3 ", DISTORT_NONE},
      {" DISTORT_POLY3", DISTORT_NONE},
      {"DISTORT_POLY", DISTORT_NONE},
      {"", DISTORT_NONE},
  };
  // The quoted text is printed with a failure so that cases differing only by a leading or
  // trailing space can be told apart.
  for (const Case& c : cases) {
    EXPECT_EQ(DistortionTypeFromName(c.text), c.expected) << "\"" << c.text << "\"";
  }
  // An embedded NUL must not make a prefix match.
  EXPECT_EQ(DistortionTypeFromName(std::string("DISTORT_POLY3\0x", 15)), DISTORT_NONE);

  // Starting from DISTORT_FOV1 shows that a failed lookup overwrites *type with DISTORT_NONE
  // instead of leaving it as it was.
  Distortion_Type type = DISTORT_FOV1;
  EXPECT_FALSE(LookupDistortionType("nonsense", &type));
  EXPECT_EQ(type, DISTORT_NONE);
  // A name that maps to DISTORT_NONE still returns true, so only the return value tells a real
  // match from a miss.
  EXPECT_TRUE(LookupDistortionType("distort_none", &type));
}

TEST(DistortionTypeNames, ValueWithoutNameIsReportedAndGivesUnknown) {
  std::vector<std::string> lines;
  // The lambda holds a reference to the local vector, so the listener must be removed before the
  // test returns.
  const int handle = AddLogListener([&](int, const std::string& text) { lines.push_back(text); });
  testing::internal::CaptureStdout();
  EXPECT_STREQ(DistortionTypeName(static_cast<Distortion_Type>(25)), "Unknown");
  EXPECT_EQ(DistortionTypeNameString(static_cast<Distortion_Type>(-1)), "Unknown");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  RemoveLogListener(handle);
  ASSERT_EQ(lines.size(), 2u);
  // Both reports carry the fixed source and line set in the table file, whatever the value is.
  EXPECT_EQ(lines[0], "ASSERT: \"Missing String for Distortion_Type (25)\" at distortion:36.\n");
  EXPECT_EQ(lines[1], "ASSERT: \"Missing String for Distortion_Type (-1)\" at distortion:36.\n");
}

}  // namespace

}  // namespace tessen
