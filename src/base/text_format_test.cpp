/*
 * Checks that FormatText gives what printf would for a rounded number, an empty argument and a
 * 5000-character argument.
 */
#include "base/text_format.h"

#include <gtest/gtest.h>

namespace tessen {
namespace {

TEST(FormatText, FormatsAsPrintfWithoutATruncatingBuffer) {
  EXPECT_EQ(FormatText("%s RMS %.3g px", "green", 0.06933), "green RMS 0.0693 px");
  EXPECT_EQ(FormatText("%s", ""), "");
  const std::string longText(5000, 'x');
  EXPECT_EQ(FormatText("<%s>", longText.c_str()), "<" + longText + ">");
}

}  // namespace
}  // namespace tessen
