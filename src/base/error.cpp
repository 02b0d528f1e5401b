/*
 * Formats failure messages of any length into the caller's string, and prints finished messages as
 * kept console lines.
 */
#include "base/error.h"

#include "base/console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace tessen {

bool Fail(std::string* error, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  // Measures the text first, then formats the copied argument list into a buffer of exactly that
  // size, so nothing is truncated.
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::vector<char> text(size > 0 ? static_cast<size_t>(size) + 1 : 1, '\0');
  if (size > 0) std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  error->assign(text.data());
  return false;
}

void PrintError(const std::string& error) { PrintKept("%s\n", error.c_str()); }

}  // namespace tessen
