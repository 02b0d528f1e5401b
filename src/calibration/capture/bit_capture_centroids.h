// A faint dot's position, measured again in the bit captures that show it.
//
// Every dot is lit in the all-dots capture and again in each bit capture whose bit its code word
// sets (about half of them): as many photographs of the same spot, each with noise of its own.
// Where the camera noise limits a centroid (faint, blurred dots), their mean is the better
// position: with n photographs its noise falls by sqrt(n).
//
// For each bit capture b, the base dots whose decoded ID lights bit b are paired with the
// nearest dot of bit list b within kBitPairRadius camera pixels. The camera may have moved
// between the photographs (shake): the shift of capture b is the median of (bit dot - base dot)
// over its pairs, and a pair counts only when it lies within kBitPairTolerance of that shift
// (a stray spot or a neighbour does not). A decoded base dot's position becomes the mean of its
// own centroid and its paired bit dots less their captures' shifts; dots without an ID, and bit
// captures with fewer than kMinBitPairs pairs, are left out.
//
// Used with "dot_brightness_threshold": "auto" only, where the dots are cut on smoothed captures
// (dot_matched_filter.h); a fixed threshold keeps the all-dots capture's centroids as they are.
#pragma once

#include <cstdint>
#include <vector>

#include "calibration/capture/dot_extraction.h"

namespace tessen {

constexpr double kBitPairRadius = 10.0;     // camera pixels, as far as decoding matches
constexpr double kBitPairTolerance = 3.0;   // camera pixels from the capture's shift: a few noise sigmas of a faint dot, a fraction of the dot spacing
constexpr int kMinBitPairs = 10;

// `dotLists` as ExtractImageDots returns them (base dots first, then bit captures 0 .. K-1),
// `ids` as DecodeDotIds returns them (kNoDotId for none), `codeBits` the pattern's B. The base
// dots of decoded IDs below 2^B - 1 move to their mean position as described.
void AverageCentroidsOverBitCaptures(std::vector<DotList>& dotLists, const std::vector<int32_t>& ids, int codeBits);

}  // namespace tessen
