// Decoding the dots' IDs: which bit captures each base dot (a dot of the all-dots capture)
// was lit in gives its code word (see bit_code_images.h), and the word its pattern ID.
#pragma once

#include <opencv2/core/types.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "calibration/capture/dot_extraction.h"
#include "calibration/setup/extraction_settings.h"

namespace tessen {

struct ExtractionCounts;

// The ID word of a dot without a valid ID. It lies outside every ID (0 .. 32766) and every word
// the bit captures can collect (0 .. 0xFFFF), so no real dot is taken for it.
constexpr int32_t kNoDotId = -1;

// dotLists[0] holds the base dots, dotLists[1 + b] the dots of bit capture b, B = size - 1 bit
// captures in all (1 <= B <= 16; otherwise no dot can be decoded and every word is kNoDotId).
// Returns one word per base dot: its pattern ID, or kNoDotId.
//
// For each bit b and each of its dots in order, the base dots closer than `matchRadius` pixels
// ("dot_match_radius") are
// visited in base-dot order. The first sets bit b of its word, unless the word is already
// kNoDotId, or bit b is already set:
//   "WARNING:  Base dot %zu at ( %.2f , %.2f ) matched multiple bit code dots in bit %d.\n"
// and the word becomes kNoDotId. Every further one invalidates itself and the first:
//   "WARNING:  Bit %d dot at ( %.2f , %.2f ) matched multiple base dots ( %zu and %zu ).\n"
// Then, with P = 2^(B-1) the parity bit: a word with an odd number of set bits among its low 16
//   "WARNING:  Dot dropped (parity error).  Dot %zu ID bits %d at ( %.2f , %.2f ).\n"
// becomes kNoDotId, a word of 0 becomes kNoDotId silently, any other word becomes
// (word & (P - 1)) - 1. Every holder of an ID that more than one base dot holds is dropped:
//   "WARNING:  Duplicate dot ID.  Dot ID %d, %d instances, at ( %.2f , %.2f ).\n"
//
// Base dots are found through a uniform grid of cells of the radius, so the work grows with
// the number of dots rather than with its square; the result and the warnings are those of
// comparing every bit dot with every base dot. The warnings go through WarnDroppedDot
// (extraction_warning.h): with `counts`, only the first lines of each kind are printed.
std::vector<int32_t> DecodeDotIds(const std::vector<DotList>& dotLists, ExtractionCounts* counts = nullptr,
                                  double matchRadius = ExtractionSettings().dotMatchRadius);

// ---- the pieces DecodeDotIds shares with the plain scan it is checked against ----------

// The number of bit captures B when it can be decoded (1..16), else 0.
int DecodableBitCount(const std::vector<DotList>& dotLists);

// True when `a` and `b` are closer than `radius` (by default a squared distance below 100).
inline bool WithinMatchRadius(const cv::Point2d& a, const cv::Point2d& b,
                              double radius = ExtractionSettings().dotMatchRadius) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return dx * dx + dy * dy < radius * radius;
}

// Base dots bucketed into square cells of the match radius (larger only for a sparse spread over
// a huge area, to keep the grid's memory in proportion to the dots), each cell's list in
// ascending base-dot order: the base dots near a point without comparing it with all of them.
class BaseDotGrid {
 public:
  explicit BaseDotGrid(const DotList& base, double radius = ExtractionSettings().dotMatchRadius);

  // Appends to `out` every base dot whose cell lies between those of p - radius and
  // p + radius on both axes: every base dot closer than the radius is among them
  // (usually the 3 x 3 cells around p), cell by cell, rows outermost.
  void Candidates(const cv::Point2d& p, std::vector<size_t>& out) const;

 private:
  static bool Usable(const cv::Point2d& p) { return std::isfinite(p.x) && std::isfinite(p.y); }
  static int Cell(double offset, double cell, int count) {
    const double index = std::floor(offset / cell);
    return static_cast<int>(std::clamp(index, 0.0, static_cast<double>(count - 1)));
  }
  int Column(double x) const { return Cell(x - originX_, cell_, columns_); }
  int Row(double y) const { return Cell(y - originY_, cell_, rows_); }

  double originX_ = 0, originY_ = 0;
  double radius_;
  double cell_;
  int columns_ = 0, rows_ = 0;
  std::vector<size_t> start_;    // cell c holds indices_[start_[c] .. start_[c + 1])
  std::vector<size_t> indices_;
};

// What the base dots near one bit dot do to the words: Begin() for each bit dot, then Match(j)
// for every base dot j within the radius, in ascending j.
class BitDotMatcher {
 public:
  BitDotMatcher(const DotList& baseDots, std::vector<int32_t>& words, ExtractionCounts* counts)
      : baseDots_(baseDots), words_(words), counts_(counts) {}
  void Begin(int bit, const cv::Point2d& bitDot) {
    bit_ = bit;
    bitDot_ = bitDot;
    haveFirst_ = false;
  }
  void Match(size_t j);

 private:
  const DotList& baseDots_;
  std::vector<int32_t>& words_;
  ExtractionCounts* counts_;
  int bit_ = 0;
  cv::Point2d bitDot_;
  bool haveFirst_ = false;
  size_t first_ = 0;
};

// The parity check, the word-to-ID step and the duplicate rule, for B bit captures.
void FinishDotIds(const DotList& baseDots, int bitCount, std::vector<int32_t>& words, ExtractionCounts* counts);

}  // namespace tessen
