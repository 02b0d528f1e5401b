/*
 * Checks the switch suggestion's EditDistance and ClosestSwitch on small names: distances in both
 * argument orders and letter cases, and which name is suggested at one, two or three edits.
 */
#include "app/switch_suggestion.h"

#include <gtest/gtest.h>

namespace tessen {

namespace {

TEST(EditDistance, CountsInsertionsDeletionsAndSubstitutionsIgnoringCase) {
  struct Case {
    const char* a;
    const char* b;
    size_t distance;
  };
  const Case cases[] = {
      {"kitten", "sitting", 3}, {"KITTEN", "sitting", 3}, {"", "abc", 3}, {"abc", "", 3},
      {"flaw", "lawn", 2},      {"/over", "/OVER", 0},    {"ab", "ba", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EditDistance(c.a, c.b), c.distance) << c.a << " " << c.b;
    // Every case is checked both ways round, so the distance must not depend on argument order;
    // "ab" to "ba" costs two substitutions, as a swap has no cheaper price.
    EXPECT_EQ(EditDistance(c.b, c.a), c.distance) << c.b << " " << c.a;
  }
}

TEST(ClosestSwitch, WithinTwoEditsFirstOnATieNeverAShortName) {
  const std::vector<std::string> names = {"-h", "/abcd", "/abce", "/wxyz"};
  EXPECT_EQ(ClosestSwitch("/abcf", names), "/abcd");  // one edit from both: the first
  EXPECT_EQ(ClosestSwitch("/abce", names), "/abce");
  EXPECT_EQ(ClosestSwitch("/wx", names), "/wxyz");    // two edits
  EXPECT_EQ(ClosestSwitch("/w", names), "");          // three
  EXPECT_EQ(ClosestSwitch("-H", names), "");          // "-h" is too short to suggest
}

}  // namespace

}  // namespace tessen
