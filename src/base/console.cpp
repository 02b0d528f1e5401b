/*
 * Holds the verbose and kept-line-mark switches as atomic flags, and prints text with the mark at
 * the start of each of its lines when marks are on.
 */
#include "base/console.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "base/text_format.h"

namespace tessen {

namespace {

std::atomic<bool> marksOn{false};
std::atomic<bool> verboseOn{false};

}  // namespace

void SetKeptLineMarks(bool on) { marksOn.store(on); }

void SetVerboseConsole(bool on) { verboseOn.store(on); }

bool VerboseConsole() { return verboseOn.load(); }

std::string KeptText(const std::string& text) {
  if (text.empty() || !marksOn.load()) return text;
  std::string marked;
  marked.reserve(text.size() + 8);
  marked += kKeptLineMark;
  for (size_t i = 0; i < text.size(); ++i) {
    marked += text[i];
    // A newline that ends the text starts no new line, so "a\nb\n" becomes mark, a, newline, mark,
    // b, newline, with no mark at the end.
    if (text[i] == '\n' && i + 1 < text.size()) marked += kKeptLineMark;
  }
  return marked;
}

void PrintKept(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string kept = KeptText(FormatTextV(format, args));
  va_end(args);
  // fwrite writes the formatted text as bytes, so a % inside it is not read again as a format.
  std::fwrite(kept.data(), 1, kept.size(), stdout);
}

}  // namespace tessen
