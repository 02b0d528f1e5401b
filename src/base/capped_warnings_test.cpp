/*
 * Checks CappedWarnings on captured standard output. It covers the cut after ten lines of a kind,
 * the summary only for kinds beyond ten, the counts, and the thousand-line cap on kept lines.
 */
#include "base/capped_warnings.h"

#include <gtest/gtest.h>

#include <string>

namespace tessen {

namespace {

// 25 warnings of one kind and 3 of another, interleaved: the first kind is cut after 10 lines
// and summarised, the second printed whole and not summarised.
TEST(CappedWarningsTest, PrintsTheFirstTenOfEachKindThenOneSummaryLine) {
  CappedWarnings warnings;
  testing::internal::CaptureStdout();
  for (int i = 0; i < 25; ++i) {
    warnings.Add("parity_errors", "WARNING:  parity " + std::to_string(i) + "\n");
    // Duplicates are added at i = 0, 10 and 20, each right after that i's parity warning. Parity
    // 10 is the 11th of its kind and goes unprinted, so duplicates 10 and 20 follow parity 9
    // directly.
    if (i % 10 == 0) warnings.Add("duplicate_ids", "WARNING:  duplicate " + std::to_string(i) + "\n");
  }
  warnings.PrintSummary();
  const std::string printed = testing::internal::GetCapturedStdout();

  std::string expected;
  for (int i = 0; i < 10; ++i) {
    expected += "WARNING:  parity " + std::to_string(i) + "\n";
    if (i == 0) expected += "WARNING:  duplicate 0\n";
  }
  expected += "WARNING:  duplicate 10\nWARNING:  duplicate 20\n";
  expected += "... and 15 more parity_errors warnings (see the report)\n";
  EXPECT_EQ(printed, expected);

  ASSERT_EQ(warnings.Kinds().size(), 2u);
  EXPECT_EQ(warnings.Kinds()[0].name, "parity_errors");
  EXPECT_EQ(warnings.Kinds()[0].count, 25);
  // 25 is under the keep cap of 1000, so every parity line is kept, though only ten were printed.
  ASSERT_EQ(warnings.Kinds()[0].lines.size(), 25u);
  EXPECT_EQ(warnings.Kinds()[0].lines[24], "WARNING:  parity 24");  // kept without its newline
  EXPECT_EQ(warnings.Kinds()[1].count, 3);
}

TEST(CappedWarningsTest, KeepsTheFirstThousandAndCountsTheRest) {
  CappedWarnings warnings;
  testing::internal::CaptureStdout();
  for (int i = 0; i < 1500; ++i) warnings.Add("too_few_pixels", "w" + std::to_string(i) + "\n");
  warnings.PrintSummary();
  const std::string printed = testing::internal::GetCapturedStdout();
  // The summary shows 1500 - 10 = 1490; kept lines stop at w999, the thousandth.
  EXPECT_NE(printed.find("... and 1490 more too_few_pixels warnings (see the report)\n"), std::string::npos);
  const CappedWarnings::Kind& kind = warnings.Kinds().at(0);
  EXPECT_EQ(kind.count, 1500);
  ASSERT_EQ(kind.lines.size(), 1000u);
  EXPECT_EQ(kind.lines.front(), "w0");
  EXPECT_EQ(kind.lines.back(), "w999");
}

}  // namespace

}  // namespace tessen
