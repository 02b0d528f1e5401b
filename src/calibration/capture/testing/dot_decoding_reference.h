// ID decoding with the plain scan: every bit dot is compared with every base dot. Kept as the
// oracle that DecodeDotIds (which searches a grid) is checked and timed against; not used by
// the program.
#pragma once

#include <vector>

#include "calibration/capture/dot_decoding.h"

namespace tessen {

inline std::vector<int32_t> DecodeDotIdsByPlainScan(const std::vector<DotList>& dotLists,
                                                    ExtractionCounts* counts = nullptr) {
  const int bitCount = DecodableBitCount(dotLists);
  if (bitCount == 0) return std::vector<int32_t>(dotLists.empty() ? 0 : dotLists[0].size(), kNoDotId);
  const DotList& base = dotLists[0];
  std::vector<int32_t> words(base.size(), 0);
  BitDotMatcher matcher(base, words, counts);
  for (int b = 0; b < bitCount; ++b) {
    for (const cv::Point2d& bitDot : dotLists[static_cast<size_t>(b) + 1]) {
      matcher.Begin(b, bitDot);
      for (size_t j = 0; j < base.size(); ++j) {
        if (WithinMatchRadius(bitDot, base[j])) matcher.Match(j);
      }
    }
  }
  FinishDotIds(base, bitCount, words, counts);
  return words;
}

}  // namespace tessen
