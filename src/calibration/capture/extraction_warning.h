// The one way dot extraction and decoding warn about a dropped dot, so that a bad photograph
// with thousands of them still leaves a console a person can read.
#pragma once

#include "calibration/capture/extraction_results.h"

namespace tessen {

// Formats one warning line as printf does. With `counts`, the dot is counted in
// counts->*counter and the line goes through counts->warnings under `kind` (the count's name in
// the report, e.g. "too_few_pixels"): only the first lines of a kind are printed, and whoever
// finishes the channel prints the summary. Without `counts` the line is printed as it is.
void WarnDroppedDot(ExtractionCounts* counts, int ExtractionCounts::*counter, const char* kind, const char* format,
                    ...) __attribute__((format(printf, 4, 5)));

}  // namespace tessen
