// printf-style formatting into a std::string, for messages built up before they are printed.
#pragma once

#include <cstdarg>
#include <string>

namespace tessen {

// The text printf would print for `format` and the arguments, however long.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for arguments already gathered by a variadic caller; `args` is left untouched.
std::string FormatTextV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace tessen
