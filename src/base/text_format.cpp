#include "base/text_format.h"

#include <cstdarg>
#include <cstdio>

namespace tessen {

std::string FormatTextV(const char* format, va_list args) {
  va_list measure, again;
  va_copy(measure, args);
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // vsnprintf writes the terminating zero too; std::string keeps room for it past size().
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatTextV(format, args);
  va_end(args);
  return text;
}

}  // namespace tessen
