#include "base/console.h"

#include <gtest/gtest.h>

#include <string>

namespace tessen {
namespace {

// The marks exist only while a quiet console runs: without one, kept text prints as it is.
TEST(KeptText, MarksEachLineOnlyWhileMarksAreOn) {
  const std::string mark(1, kKeptLineMark);
  EXPECT_EQ(KeptText("ERROR:  a\n    b\n"), "ERROR:  a\n    b\n");
  SetKeptLineMarks(true);
  EXPECT_EQ(KeptText("ERROR:  a\n    b\n"), mark + "ERROR:  a\n" + mark + "    b\n");
  EXPECT_EQ(KeptText("\nx"), mark + "\n" + mark + "x");
  EXPECT_EQ(KeptText(""), "");
  SetKeptLineMarks(false);
  EXPECT_EQ(KeptText("x\n"), "x\n");
}

}  // namespace
}  // namespace tessen
