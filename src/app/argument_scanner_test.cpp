/*
 * Checks the scanner's look-ahead, counting and consuming calls, the order in which a twelve-value
 * pose is stored, and the number parsers at their edges: prefixes, the 32-bit integer limits,
 * float versus double overflow, underflow, NaN and empty text.
 */
#include "app/argument_scanner.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tessen {

namespace {

TEST(ArgumentScanner, OptionalValuesStopAtTheNextSwitch) {
  const std::vector<std::string> args = {"a", "", "/b"};
  ArgumentScanner in(args);
  EXPECT_TRUE(in.OptionalPresent());
  EXPECT_TRUE(in.OptionalPresent(1));   // an empty argument is a value
  EXPECT_FALSE(in.OptionalPresent(2));  // '/' begins a switch
  EXPECT_FALSE(in.OptionalPresent(3));  // past the end
  // Need only counts: three arguments remain, so 3 succeeds, and 4 fails and stores its message
  // without consuming anything.
  EXPECT_TRUE(in.Need(3, "three"));
  EXPECT_FALSE(in.Need(4, "four"));
  EXPECT_EQ(in.error, "four");
  EXPECT_EQ(in.Take(), "a");
  // Take advanced past "a", so the next index is 1 and Last returns the argument just taken.
  EXPECT_EQ(in.Position(), 1u);
  EXPECT_EQ(in.Last(), "a");
}

TEST(ArgumentScanner, PoseIsReadRowByRowWithTheTranslationLast) {
  const std::vector<std::string> args = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
  ArgumentScanner in(args);
  Matrix34 pose{};
  ASSERT_TRUE(in.TakePose("/p", &pose));
  // 4, 8 and 12 are absent because each row's fourth value goes to the translation.
  const double r[9] = {1, 2, 3, 5, 6, 7, 9, 10, 11};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(pose.R.m[i], r[i]);
  EXPECT_EQ(pose.t[0], 4);
  EXPECT_EQ(pose.t[1], 8);
  EXPECT_EQ(pose.t[2], 12);
  EXPECT_TRUE(in.AtEnd());
}

TEST(ParseNumbers, LongestPrefixAndOverflowRefused) {
  int32_t i = 0;
  float f = 0;
  double d = 0;
  std::string error;
  // The leading blank is skipped and the trailing 'x' ignored; INT32_MIN itself fits.
  EXPECT_TRUE(ParseInt("/s", " -2147483648x", &i, &error));
  EXPECT_EQ(i, INT32_MIN);
  EXPECT_FALSE(ParseInt("/s", "2147483648", &i, &error));
  EXPECT_EQ(error, "/s: '2147483648' is out of range");
  EXPECT_FALSE(ParseInt("/s", "x1", &i, &error));
  EXPECT_EQ(error, "/s: 'x1' is not an integer");
  // 3.4e38 is just under the float maximum, so strtof accepts it.
  EXPECT_TRUE(ParseFloat("/s", "3.4e38", &f, &error));
  EXPECT_FALSE(ParseFloat("/s", "3.5e39", &f, &error));  // beyond float, within double
  EXPECT_TRUE(ParseDouble("/s", "3.5e39", &d, &error));
  EXPECT_EQ(d, 3.5e39);
  EXPECT_TRUE(ParseDouble("/s", "1e-400", &d, &error));  // underflow rounds to zero
  EXPECT_EQ(d, 0.0);
  EXPECT_TRUE(ParseDouble("/s", "nan", &d, &error));
  EXPECT_TRUE(std::isnan(d));
  // Empty text converts nothing, so it is "not a number" rather than zero.
  EXPECT_FALSE(ParseDouble("/s", "", &d, &error));
  EXPECT_EQ(error, "/s: '' is not a number");
}

}  // namespace

}  // namespace tessen
