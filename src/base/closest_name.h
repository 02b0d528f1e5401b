// The known name closest to a mistyped one: switches on the command line, members of the HMD file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tessen {

// Levenshtein distance (insertions, deletions, substitutions, each 1), letters compared
// ignoring case: EditDistance("kitten", "SITTING") == 3.
size_t EditDistance(const std::string& a, const std::string& b);

// The name of four characters or more closest to `arg` within two edits; the first in `names`
// on a tie; "" when none is. Shorter names are never suggested: nearly any short typo is
// within two edits of them.
std::string ClosestName(const std::string& arg, const std::vector<std::string>& names);

}  // namespace tessen
