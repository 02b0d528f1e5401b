// printf-style formatting into a std::string, for messages built up before they are printed.
#pragma once

#include <string>

namespace tessen {

// The text printf would print for `format` and the arguments, however long.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tessen
