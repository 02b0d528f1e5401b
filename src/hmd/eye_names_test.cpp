/*
 * Checks that EyeSideName gives "left" and "right" for the two eye indices and nullptr for any
 * other value, that ParseEyeSide turns each name back into its eye, and that it refuses
 * near-misses, leaving the eye as it was and quoting the text in its error.
 */
#include "hmd/eye_names.h"

#include <gtest/gtest.h>

#include <string>

namespace tessen {

namespace {

TEST(EyeSideNames, NameTheTwoEyesAndNothingElse) {
  EXPECT_STREQ(EyeSideName(eEYE_LEFT), "left");
  EXPECT_STREQ(EyeSideName(1), "right");
  for (const int other : {-1, 2, int(eNUM_EYES), 7}) EXPECT_EQ(EyeSideName(other), nullptr) << other;

  for (const Eye eye : {eEYE_LEFT, eEYE_RIGHT}) {
    // Starts at the other eye, so a call that returned true without writing `parsed` would fail
    // the check below.
    Eye parsed = eye == eEYE_LEFT ? eEYE_RIGHT : eEYE_LEFT;
    EXPECT_TRUE(ParseEyeSide(EyeSideName(eye), &parsed, nullptr));
    EXPECT_EQ(parsed, eye);
  }
}

TEST(EyeSideNames, AnythingButTheExactNameIsRefusedWithItsText) {
  for (const std::string name : {"Left", "RIGHT", "right ", "", "eEYE_LEFT", "0"}) {
    Eye eye = eEYE_RIGHT;
    std::string error;
    EXPECT_FALSE(ParseEyeSide(name, &eye, &error)) << name;
    EXPECT_EQ(eye, eEYE_RIGHT) << "left as it was";
    EXPECT_EQ(error, "Eye is not \"left\" or \"right\" ( " + name + " )");
  }
}

}  // namespace

}  // namespace tessen
