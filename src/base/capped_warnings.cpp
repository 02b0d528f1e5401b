/*
 * Counts warnings per kind in first-seen order, printing and keeping each one by its kind's
 * running count.
 */
#include "base/capped_warnings.h"

#include <algorithm>
#include <cstdio>

namespace tessen {

void CappedWarnings::Add(const std::string& kind, const std::string& line) {
  // A handful of kinds: a linear search beats a map.
  auto found = std::find_if(kinds_.begin(), kinds_.end(), [&](const Kind& k) { return k.name == kind; });
  if (found == kinds_.end()) {
    kinds_.push_back(Kind{kind, 0, {}});
    // push_back may reallocate the vector, so the iterator is taken again as the new last element.
    found = kinds_.end() - 1;
  }
  ++found->count;
  if (found->count <= kPrintedPerKind) std::fputs(line.c_str(), stdout);
  if (found->count <= kKeptPerKind) {
    found->lines.push_back(!line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line);
  }
}

void CappedWarnings::PrintSummary() const {
  for (const Kind& k : kinds_) {
    if (k.count > kPrintedPerKind) {
      // A kind with 25 warnings prints 25 - 10 = 15 here; a kind with ten or fewer prints nothing.
      std::printf("... and %ld more %s warnings (see the report)\n", k.count - kPrintedPerKind, k.name.c_str());
    }
  }
}

}  // namespace tessen
