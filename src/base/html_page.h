// The pieces of the self-contained HTML pages the reports write: text made safe for HTML,
// pictures embedded as data URIs, and the page's frame with its one style sheet.
//
// The pages open offline in any browser and carry everything they show: no script, no request
// to anywhere. Their Content-Security-Policy says so to the browser too (kHtmlPagePolicy), so
// that not even text a report quotes from its inputs could make the page load or run anything.
#pragma once

#include <string>
#include <vector>

namespace tessen {

// The policy of every page: nothing is loaded but the page's own style and its data: pictures.
constexpr const char* kHtmlPagePolicy = "default-src 'none'; img-src data:; style-src 'unsafe-inline'";

// `text` with &, <, >, " and ' replaced by their character references: safe as element
// content and inside a quoted attribute value.
std::string HtmlEscape(const std::string& text);

// The standard base64 encoding of `bytes` (RFC 4648, with "=" padding, no line breaks).
std::string Base64(const std::vector<unsigned char>& bytes);

// "data:image/png;base64,..." for an encoded PNG.
std::string PngDataUri(const std::vector<unsigned char>& png);

// The start of a page up to and including <body>: UTF-8, the policy, a viewport for a laptop
// screen, the style sheet (screen and print) and `title` (escaped here).
std::string HtmlPageStart(const std::string& title);
// </body></html> and a final newline.
std::string HtmlPageEnd();

}  // namespace tessen
