/*
 * Checks the HTML helpers against fixed strings: escaping of markup, quotes and an existing
 * reference; base64 against the RFC 4648 vectors and high bytes; and the page frame's doctype,
 * charset, policy, escaped title and print style.
 */
#include "base/html_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessen {
namespace {

TEST(HtmlEscape, MarkupAndQuotesBecomeText) {
  EXPECT_EQ(HtmlEscape("<script>alert('x')</script>"), "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;");
  EXPECT_EQ(HtmlEscape("a\" onload=\"b"), "a&quot; onload=&quot;b");
  // An ampersand first, so that a reference already in the text is shown, not read.
  EXPECT_EQ(HtmlEscape("&lt; & caf\xC3\xA9"), "&amp;lt; &amp; caf\xC3\xA9");
}

TEST(Base64, TheStandardsTestVectors) {
  // RFC 4648, section 10.
  const std::pair<const char*, const char*> cases[] = {{"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
                                                        {"foo", "Zm9v"},   {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                        {"foobar", "Zm9vYmFy"}};
  for (const auto& [text, encoded] : cases) {
    // The vector is sized by the text's length, so the empty case encodes an empty input; a
    // failure names its text.
    EXPECT_EQ(Base64(std::vector<unsigned char>(text, text + std::char_traits<char>::length(text))), encoded) << text;
  }
  // Every bit pattern of a byte, high bytes included.
  EXPECT_EQ(Base64({0xFF, 0xFE, 0x00, 0x80}), "//4AgA==");
  // Three bytes make exactly one full group, so the URI ends in four digits with no padding.
  EXPECT_EQ(PngDataUri({0x89, 'P', 'N'}), "data:image/png;base64,iVBO");
}

TEST(HtmlPage, FrameDeclaresItsEncodingAndPolicyAndEscapesTheTitle) {
  const std::string start = HtmlPageStart("report <b>left</b>");
  // Searching backwards from position 0 only matches at the start, so this asserts the page begins
  // with the doctype.
  EXPECT_EQ(start.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(start.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(start.find(std::string("content=\"") + kHtmlPagePolicy + "\""), std::string::npos);
  EXPECT_NE(start.find("<title>report &lt;b&gt;left&lt;/b&gt;</title>"), std::string::npos);
  EXPECT_NE(start.find("@media print"), std::string::npos);
  EXPECT_EQ(HtmlPageEnd(), "</body>\n</html>\n");
}

}  // namespace
}  // namespace tessen
