#include "base/text_format.h"

#include <cstdarg>
#include <cstdio>

namespace tessen {

std::string FormatText(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // vsnprintf writes the terminating zero too; std::string keeps room for it past size().
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

}  // namespace tessen
