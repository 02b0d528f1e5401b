/*
 * Checks that Fail formats messages of any length and that PrintError appends exactly one newline.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace tessen {
namespace {

TEST(Fail, FormatsTheWholeMessageAndReturnsFalse) {
  std::string error = "earlier text";
  const std::string longPath(5000, 'p');  // longer than any fixed buffer would hold
  // The earlier content is replaced, not appended to, and the message runs past 5000 characters.
  EXPECT_FALSE(Fail(&error, "ERROR:  Could not read ( %s ).\n    %d", longPath.c_str(), 7));
  EXPECT_EQ(error, "ERROR:  Could not read ( " + longPath + " ).\n    7");
}

TEST(PrintError, PrintsTheMessageAndOneNewline) {
  testing::internal::CaptureStdout();
  PrintError("ERROR:  first line\n    second line");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR:  first line\n    second line\n");
}

}  // namespace
}  // namespace tessen
