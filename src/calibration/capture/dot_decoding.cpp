/*
 * Decodes each base dot's pattern ID from the bit captures whose dots fall near it. BaseDotGrid
 * buckets the base dots into cells once, so each bit dot is compared only with nearby base dots.
 * For every bit dot, DecodeDotIds calls BitDotMatcher::Begin, then Match on the in-radius
 * candidates in ascending index, and the matcher writes into the shared `words` vector. Only after
 * every bit capture has been matched does FinishDotIds apply parity, word-to-ID and duplicate
 * rules to those words.
 */
#include "calibration/capture/dot_decoding.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdio>

#include "calibration/capture/extraction_results.h"
#include "calibration/capture/extraction_warning.h"

namespace tessen {

BaseDotGrid::BaseDotGrid(const DotList& base, double radius) : radius_(radius), cell_(radius) {
  double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
  for (const cv::Point2d& p : base) {
    if (!Usable(p)) continue;
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
  }
  // With no finite point the bounds stay at +HUGE_VAL and -HUGE_VAL, so the test fails; columns_
  // stays 0 and Candidates then returns nothing.
  if (!(minX <= maxX)) return;  // no usable base dot
  originX_ = minX;
  originY_ = minY;
  // Cells of the match radius; only a sparse spread over a huge area gets larger cells, to
  // keep the grid's memory in proportion to the dots.
  const double cellLimit = std::max(4.0 * base.size(), 1048576.0);
  while (((maxX - minX) / cell_ + 1) * ((maxY - minY) / cell_ + 1) > cellLimit) cell_ *= 2;
  // Example: 1000 dots over a 20000 x 20000 px spread with radius 10 give about 2001 x 2001 cells,
  // above the limit of 1048576, so the cell doubles to 20 and gives 1001 x 1001 = 1002001 cells.
  columns_ = static_cast<int>(std::floor((maxX - minX) / cell_)) + 1;
  rows_ = static_cast<int>(std::floor((maxY - minY) / cell_)) + 1;

  // Counting sort into cells, keeping the base-dot order inside each cell.
  start_.assign(static_cast<size_t>(columns_) * rows_ + 1, 0);
  // -1 marks non-finite dots, which are kept out of indices_.
  std::vector<int> cellOf(base.size(), -1);
  for (size_t j = 0; j < base.size(); ++j) {
    if (!Usable(base[j])) continue;
    cellOf[j] = Row(base[j].y) * columns_ + Column(base[j].x);
    ++start_[static_cast<size_t>(cellOf[j]) + 1];
  }
  // The counts were stored one slot late, so this prefix sum leaves start_[c] at cell c's first
  // slot and start_.back() at the total.
  for (size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
  indices_.resize(start_.back());
  // Write cursors per cell; filling in ascending j keeps each cell's list in base-dot order.
  std::vector<size_t> next(start_.begin(), start_.end() - 1);
  for (size_t j = 0; j < base.size(); ++j) {
    if (cellOf[j] >= 0) indices_[next[static_cast<size_t>(cellOf[j])]++] = j;
  }
}

void BaseDotGrid::Candidates(const cv::Point2d& p, std::vector<size_t>& out) const {
  if (columns_ == 0 || !Usable(p)) return;
  // Cell clamps, so a point beyond the bounds still reads the edge cells rather than indexing out
  // of range.
  const int c0 = Column(p.x - radius_), c1 = Column(p.x + radius_);
  const int r0 = Row(p.y - radius_), r1 = Row(p.y + radius_);
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      const size_t cell = static_cast<size_t>(r) * columns_ + c;
      out.insert(out.end(), indices_.begin() + static_cast<std::ptrdiff_t>(start_[cell]),
                 indices_.begin() + static_cast<std::ptrdiff_t>(start_[cell + 1]));
    }
  }
}

int DecodableBitCount(const std::vector<DotList>& dotLists) {
  // Words are 16 bits, and the parity bit is the last of them at most.
  const size_t bits = dotLists.empty() ? 0 : dotLists.size() - 1;
  // Example: 13 lists give 12 bits; 18 lists give 17, which is refused, as is a single list.
  return bits >= 1 && bits <= 16 ? static_cast<int>(bits) : 0;
}

void BitDotMatcher::Match(size_t j) {
  if (!haveFirst_) {
    haveFirst_ = true;
    first_ = j;
    int32_t& word = words_[j];
    if (word == kNoDotId) return;
    // The bit is already set only when an earlier dot of this same bit capture matched this base
    // dot.
    if (word & (1 << bit_)) {
      WarnDroppedDot(counts_, &ExtractionCounts::multipleBitMatches, "multiple_bit_matches",
                     "WARNING:  Base dot %zu at ( %.2f , %.2f ) matched multiple bit code dots in bit %d.\n", j,
                     baseDots_[j].x, baseDots_[j].y, bit_);
      word = kNoDotId;
    } else {
      word |= 1 << bit_;
    }
    return;
  }
  // A second in-radius base dot makes the bit dot ambiguous, so both words are dropped even though
  // the first already took the bit.
  WarnDroppedDot(counts_, &ExtractionCounts::multipleBaseMatches, "multiple_base_matches",
                 "WARNING:  Bit %d dot at ( %.2f , %.2f ) matched multiple base dots ( %zu and %zu ).\n", bit_,
                 bitDot_.x, bitDot_.y, j, first_);
  words_[j] = kNoDotId;
  words_[first_] = kNoDotId;
}

void FinishDotIds(const DotList& baseDots, int bitCount, std::vector<int32_t>& words, ExtractionCounts* counts) {
  const int32_t parityBit = 1 << (bitCount - 1);
  for (size_t i = 0; i < words.size(); ++i) {
    int32_t& word = words[i];
    if (word == kNoDotId) continue;  // already dropped, and reported then
    // Dropped words were skipped above, so only real words, whose bits lie below bitCount, are
    // counted here.
    if (std::bitset<16>(static_cast<uint32_t>(word) & 0xFFFFu).count() % 2 != 0) {
      WarnDroppedDot(counts, &ExtractionCounts::parityErrors, "parity_errors",
                     "WARNING:  Dot dropped (parity error).  Dot %zu ID bits %d at ( %.2f , %.2f ).\n", i, word,
                     baseDots[i].x, baseDots[i].y);
      word = kNoDotId;
    } else if (word == 0) {
      word = kNoDotId;  // lit in no bit capture
    } else {
      // Example with B = 4, P = 8: word 9 (0b1001) becomes (9 & 7) - 1 = 0. A word holding only
      // the parity bit is odd and already dropped, so the ID lies in 0 .. P - 2.
      word = (word & (parityBit - 1)) - 1;
    }
  }

  // Words below 2^B hold IDs below P - 1 here, so P counters cover them.
  std::vector<int> holders(static_cast<size_t>(parityBit), 0);
  // All holders are counted before any is dropped, so every holder of a shared ID sees the full
  // count.
  for (int32_t id : words) {
    if (id != kNoDotId) ++holders[static_cast<size_t>(id)];
  }
  for (size_t i = 0; i < words.size(); ++i) {
    const int32_t id = words[i];
    if (id == kNoDotId || holders[static_cast<size_t>(id)] < 2) continue;
    WarnDroppedDot(counts, &ExtractionCounts::duplicateIds, "duplicate_ids",
                   "WARNING:  Duplicate dot ID.  Dot ID %d, %d instances, at ( %.2f , %.2f ).\n", id,
                   holders[static_cast<size_t>(id)], baseDots[i].x, baseDots[i].y);
    words[i] = kNoDotId;
  }
}

std::vector<int32_t> DecodeDotIds(const std::vector<DotList>& dotLists, ExtractionCounts* counts,
                                  double matchRadius) {
  const int bitCount = DecodableBitCount(dotLists);
  // Even with nothing to decode, the caller still gets one word per base dot.
  if (bitCount == 0) return std::vector<int32_t>(dotLists.empty() ? 0 : dotLists[0].size(), kNoDotId);
  const DotList& base = dotLists[0];
  std::vector<int32_t> words(base.size(), 0);
  const BaseDotGrid grid(base, matchRadius);
  BitDotMatcher matcher(base, words, counts);
  std::vector<size_t> candidates;
  for (int b = 0; b < bitCount; ++b) {
    for (const cv::Point2d& bitDot : dotLists[static_cast<size_t>(b) + 1]) {
      matcher.Begin(b, bitDot);
      candidates.clear();
      grid.Candidates(bitDot, candidates);
      // The grid's cells only narrow the search; this exact distance test decides the match.
      candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                      [&](size_t j) { return !WithinMatchRadius(bitDot, base[j], matchRadius); }),
                       candidates.end());
      // The plain scan's order: ascending base-dot index.
      std::sort(candidates.begin(), candidates.end());
      // Sorting restores the ascending order Match relies on to pick the first candidate.
      for (size_t j : candidates) matcher.Match(j);
    }
  }
  // Runs only once all bits are set, because parity needs the complete word.
  FinishDotIds(base, bitCount, words, counts);
  return words;
}

}  // namespace tessen
