#include "calibration/capture/extraction_warning.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace tessen {

void WarnDroppedDot(ExtractionCounts* counts, int ExtractionCounts::*counter, const char* kind, const char* format,
                    ...) {
  char line[512];  // the longest warning, with five numbers, is well under 200 characters
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (!counts) {
    std::fputs(line, stdout);
    return;
  }
  ++(counts->*counter);
  counts->warnings.Add(kind, line);
}

}  // namespace tessen
