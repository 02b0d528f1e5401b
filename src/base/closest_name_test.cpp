/*
 * Checks EditDistance in both argument orders and letter cases, and ClosestName's two-edit limit,
 * its tie rule and its refusal of names under four characters.
 */
#include "base/closest_name.h"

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
  // Each case runs both ways round, so the distance must not depend on argument order.
  for (const Case& c : cases) {
    EXPECT_EQ(EditDistance(c.a, c.b), c.distance) << c.a << " " << c.b;
    EXPECT_EQ(EditDistance(c.b, c.a), c.distance) << c.b << " " << c.a;
  }
}

TEST(ClosestName, WithinTwoEditsFirstOnATieNeverAShortName) {
  const std::vector<std::string> names = {"-h", "/abcd", "/abce", "/wxyz"};
  EXPECT_EQ(ClosestName("/abcf", names), "/abcd");  // one edit from both: the first
  EXPECT_EQ(ClosestName("/abce", names), "/abce");
  EXPECT_EQ(ClosestName("/wx", names), "/wxyz");    // two edits
  EXPECT_EQ(ClosestName("/w", names), "");          // three
  // "-H" is at distance 0 from "-h" once case is ignored, yet nothing is suggested because "-h"
  // has only two characters.
  EXPECT_EQ(ClosestName("-H", names), "");          // "-h" is too short to suggest
}

}  // namespace

}  // namespace tessen
