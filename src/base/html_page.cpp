/*
 * Builds the pieces of a self-contained HTML page. HtmlEscape turns five markup characters into
 * references. Base64 encodes three bytes as four digits, so a PNG can sit in a data URI.
 * HtmlPageStart and HtmlPageEnd wrap a body between them. A caller writes HtmlPageStart's output
 * first, then its own escaped text and data-URI pictures, then HtmlPageEnd; the start carries the
 * content policy and the one inline style sheet.
 */
#include "base/html_page.h"

namespace tessen {

std::string HtmlEscape(const std::string& text) {
  std::string out;
  // Each escaped character only lengthens the output, so the input size is a lower bound. Every
  // other byte, including each byte of a multi-byte UTF-8 character, is copied unchanged.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// No library the program links offers base64 publicly (OpenCV's is internal).
std::string Base64(const std::vector<unsigned char>& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // This is the exact output length, since every started group of three bytes gives four
  // characters with padding: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Only full groups are taken here. Writing `i + 2 < size` rather than `i < size - 2` keeps an
  // input of fewer than three bytes from wrapping the unsigned subtraction.
  for (; i + 2 < bytes.size(); i += 3) {
    // The unsigned chars are promoted to int before shifting, so the 24 bits fit without sign
    // trouble; `v >> 18` is at most 63.
    const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  // One byte is left over: its 8 bits fill one digit and the top 2 bits of a second, which ends in
  // zeros. For example, "f" (0x66) gives "Zg==".
  if (i + 1 == bytes.size()) {
    const unsigned v = bytes[i] << 16;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string PngDataUri(const std::vector<unsigned char>& png) { return "data:image/png;base64," + Base64(png); }

namespace {

// Readable at a laptop's width, the pictures never wider than the page; on paper, black on
// white, no section or picture split across pages where it can be helped.
const char kStyle[] = R"(
body { font-family: "DejaVu Sans", Arial, Helvetica, sans-serif; font-size: 15px; line-height: 1.45;
       max-width: 1000px; margin: 1.5em auto; padding: 0 1em; color: #1a1a1a; background: #fff; }
h1 { font-size: 1.6em; margin-bottom: 0.2em; }
h2 { font-size: 1.25em; border-bottom: 1px solid #bbb; padding-bottom: 0.15em; margin-top: 1.6em; }
h3 { font-size: 1.05em; margin-bottom: 0.3em; }
table { border-collapse: collapse; margin: 0.4em 0 0.8em; }
th, td { border: 1px solid #ccc; padding: 0.2em 0.6em; text-align: left; vertical-align: top; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
th { background: #f0f0f0; font-weight: 600; }
code, .path { font-family: "DejaVu Sans Mono", monospace; font-size: 0.92em; word-break: break-all; }
figure { margin: 0.8em 0; }
figure img { max-width: 100%; height: auto; border: 1px solid #ddd; }
figcaption { font-size: 0.9em; color: #444; }
.verdict { font-size: 1.3em; font-weight: 700; padding: 0.3em 0.7em; display: inline-block; border-radius: 4px; }
.verdict-GOOD { background: #d8f0d8; color: #0b4d0b; }
.verdict-CHECK { background: #fbeec2; color: #5c4300; }
.verdict-POOR { background: #f7d4d4; color: #7a0b0b; }
.note { color: #555; font-size: 0.92em; }
@media print {
  body { max-width: none; margin: 0; font-size: 11pt; }
  h2 { break-after: avoid; }
  section, figure, table { break-inside: avoid; }
  .verdict { border: 2px solid #000; background: none; color: #000; }
}
)";

}  // namespace

// The title is escaped because it may quote a report's input. The policy contains only single
// quotes, so it fits inside the double-quoted content attribute.
std::string HtmlPageStart(const std::string& title) {
  return std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n") +
         "<meta http-equiv=\"Content-Security-Policy\" content=\"" + kHtmlPagePolicy + "\">\n" +
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" + HtmlEscape(title) +
         "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
}

std::string HtmlPageEnd() { return "</body>\n</html>\n"; }

}  // namespace tessen
