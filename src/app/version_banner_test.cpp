/*
 * Checks RemoveFullStops on plain, dotted and empty input, and that the version functions fill
 * their outputs, accept null ones and print the banner from the same values.
 */
#include "app/version_banner.h"

#include <gtest/gtest.h>

namespace tessen {

TEST(VersionBanner, FileVersionLosesEveryFullStop) {
  EXPECT_EQ(RemoveFullStops("1.0.0.1"), "1001");
  EXPECT_EQ(RemoveFullStops("2024"), "2024");
  EXPECT_EQ(RemoveFullStops("..1..2."), "12");
  EXPECT_EQ(RemoveFullStops(""), "");
}

TEST(VersionBanner, ReportsNameAndVersionThroughOptionalOutputs) {
  // The error string starts non-empty, so the check proves that success clears it.
  std::string error = "stale", name, version;
  ASSERT_TRUE(GetExeVersionInformation(&error, &name, &version));
  EXPECT_EQ(error, "");
  EXPECT_EQ(name, "tessen");
  EXPECT_EQ(version.find('.'), std::string::npos);
  EXPECT_FALSE(version.empty());
  EXPECT_TRUE(GetExeVersionInformation(nullptr, nullptr, nullptr));

  testing::internal::CaptureStdout();
  EXPECT_TRUE(PrintVersionBanner());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Version:  tessen  " + version + "\n");
}

}  // namespace tessen
