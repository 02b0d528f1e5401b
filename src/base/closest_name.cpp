/*
 * Finds the name nearest a mistyped one, using a case-insensitive Levenshtein distance with a
 * cut-off of two edits.
 */
#include "base/closest_name.h"

#include <algorithm>
#include <cctype>

namespace tessen {

size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // One row is reused: diagonal holds the previous row's value at j - 1 before it is
    // overwritten, and above holds the previous row's value at j.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string ClosestName(const std::string& arg, const std::vector<std::string>& names) {
  constexpr size_t kMaxEdits = 2, kMinLength = 4;
  std::string best;
  // Starting at 3 admits only distances 0 to 2; the strict < keeps the first name on a tie, so
  // "/abcf" gets "/abcd" over "/abce".
  size_t bestDistance = kMaxEdits + 1;
  for (const std::string& name : names) {
    if (name.size() < kMinLength) continue;
    const size_t d = EditDistance(arg, name);
    if (d < bestDistance) {
      best = name;
      bestDistance = d;
    }
  }
  return best;
}

}  // namespace tessen
