#include "calibration/capture/dot_decoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/input_limits.h"
#include "calibration/capture/dot_extraction.h"
#include "calibration/capture/testing/dot_decoding_reference.h"
#include "calibration/pattern/bit_code_images.h"

namespace tessen {

namespace {

struct Decoded {
  std::vector<int32_t> words;
  std::string printed;
  ExtractionCounts counts;
};

template <typename Decode>
Decoded RunDecoder(Decode decode, const std::vector<DotList>& lists) {
  Decoded out;
  testing::internal::CaptureStdout();
  out.words = decode(lists, &out.counts);
  out.printed = testing::internal::GetCapturedStdout();
  return out;
}

Decoded Decode(const std::vector<DotList>& lists, double matchRadius = ExtractionSettings().dotMatchRadius) {
  return RunDecoder([&](const std::vector<DotList>& l, ExtractionCounts* c) { return DecodeDotIds(l, c, matchRadius); },
                    lists);
}

// Base dots at `positions` lit by the code words of `ids` in the bit lists, each bit dot moved
// by `offset` from its base dot.
std::vector<DotList> Encode(const DotList& positions, const std::vector<int>& ids, int codeBits,
                            cv::Point2d offset = {0, 0}) {
  std::vector<DotList> lists(static_cast<size_t>(codeBits) + 2);
  lists[0] = positions;
  for (size_t i = 0; i < positions.size(); ++i) {
    const uint16_t word = bitCodeWord(ids[i], codeBits);
    for (int b = 0; b <= codeBits; ++b) {
      if (word >> b & 1) lists[static_cast<size_t>(b) + 1].push_back(positions[i] + offset);
    }
  }
  return lists;
}

TEST(DecodeDotIds, RecoversTheIdsOfTheBitCodeImages) {
  // 100 dots 30 pixels apart, IDs shuffled, bit dots 4 pixels off their base dots.
  DotList positions;
  std::vector<int> ids;
  for (int id = 0; id < 100; ++id) {
    positions.emplace_back(15.0 + 30 * (id % 10), 15.0 + 30 * (id / 10));
    ids.push_back(id);
  }
  std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
  const Decoded d = Decode(Encode(positions, ids, bitCodeBits(100), {3.0, -2.5}));
  EXPECT_EQ(d.words, std::vector<int32_t>(ids.begin(), ids.end()));
  EXPECT_EQ(d.printed, "");

  // "dot_match_radius": bit dots 6.5 pixels off belong to their base dots within a radius of 7
  // or 20 (the grid's cells grow with it), to none within 6.
  const std::vector<DotList> far = Encode(positions, ids, bitCodeBits(100), {6.5, 0.0});
  for (const double radius : {7.0, 20.0}) {
    EXPECT_EQ(Decode(far, radius).words, std::vector<int32_t>(ids.begin(), ids.end())) << radius;
  }
  EXPECT_EQ(Decode(far, 6.0).words, std::vector<int32_t>(ids.size(), kNoDotId));
}

// Every ID of patterns up to the largest one, encoded as the bit-code images light them and
// decoded back. No ID, nor any partly collected word, may be mistaken for the "no ID" mark.
TEST(DecodeDotIds, EveryIdUpToThePatternLimitDecodesBack) {
  // The extraction reads as many bit captures as the images light bits, for every pattern size
  // (so no ID at or beyond a power of two loses its top bit).
  for (int dotCount = 1; dotCount <= kMaxPatternDots; ++dotCount) {
    ASSERT_EQ(BitCaptureCount(dotCount), bitCodeBits(dotCount) + 1) << dotCount << " dots";
  }
  // The old no-ID mark 9999 took IDs 9998 (its word), 9999 (its ID) and 26382 (a word whose low
  // 14 bits are 9999, stuck there while being collected).
  for (const int dotCount : {1, 2, 127, 128, 16383, 16384, 30000, kMaxPatternDots}) {
    SCOPED_TRACE(std::to_string(dotCount) + " dots");
    const int codeBits = bitCodeBits(dotCount);
    DotList positions;
    std::vector<int> ids;
    const int columns = 200;
    for (int id = 0; id < dotCount; ++id) {
      positions.emplace_back(15.0 + 25 * (id % columns), 15.0 + 25 * (id / columns));
      ids.push_back(id);
    }
    const Decoded d = Decode(Encode(positions, ids, codeBits));
    ASSERT_EQ(d.words.size(), ids.size());
    std::vector<int> lost;
    for (size_t i = 0; i < ids.size(); ++i) {
      if (d.words[i] != ids[i]) lost.push_back(ids[i]);
    }
    EXPECT_EQ(lost, std::vector<int>{});
    EXPECT_EQ(d.printed, "");
  }
}

struct RuleCase {
  const char* name;
  std::vector<DotList> lists;
  std::vector<int32_t> words;
  const char* printed;
};

TEST(DecodeDotIds, MatchingParityAndDuplicateRules) {
  // Two code bits and the parity bit (B = 3, P = 4): ID 0 -> word 0b101, ID 1 -> 0b110, ID 2 -> 0b011.
  const RuleCase cases[] = {
      {"two bit dots of one bit near a base dot invalidate it",
       {{{10, 10}, {50, 10}}, {{12, 10}, {8, 10}, {50, 10}}, {}, {{10, 10}, {50, 10}}},
       {kNoDotId, 0},
       "WARNING:  Base dot 0 at ( 10.00 , 10.00 ) matched multiple bit code dots in bit 0.\n"},
      {"one bit dot near two base dots invalidates both",
       {{{10, 10}, {26, 10}, {100, 10}}, {{18, 10}}, {{100, 10}}, {{100, 10}}},
       {kNoDotId, kNoDotId, 1},
       "WARNING:  Bit 0 dot at ( 18.00 , 10.00 ) matched multiple base dots ( 1 and 0 ).\n"},
      {"an odd number of bits is a parity error; no bits is dropped silently",
       {{{10, 10}, {50, 10}, {90, 10}}, {{10, 10}}, {{10, 10}}, {{10, 10}, {50.5, 10}}},
       {kNoDotId, kNoDotId, kNoDotId},
       "WARNING:  Dot dropped (parity error).  Dot 0 ID bits 7 at ( 10.00 , 10.00 ).\n"
       "WARNING:  Dot dropped (parity error).  Dot 1 ID bits 4 at ( 50.00 , 10.00 ).\n"},
      {"every holder of a shared ID is dropped",
       {{{10, 10}, {50, 10}, {90, 10}, {130, 10}},
        {{10, 10}, {50, 10}, {130, 10}},
        {{10, 10}, {50, 10}, {90, 10}, {130, 10}},
        {{90, 10}}},
       {kNoDotId, kNoDotId, 1, kNoDotId},
       "WARNING:  Duplicate dot ID.  Dot ID 2, 3 instances, at ( 10.00 , 10.00 ).\n"
       "WARNING:  Duplicate dot ID.  Dot ID 2, 3 instances, at ( 50.00 , 10.00 ).\n"
       "WARNING:  Duplicate dot ID.  Dot ID 2, 3 instances, at ( 130.00 , 10.00 ).\n"},
      {"an invalidated dot stays invalid and is not reported again",
       {{{10, 10}}, {{10, 10}, {11, 10}}, {{10, 10}}, {}},
       {kNoDotId},
       "WARNING:  Base dot 0 at ( 10.00 , 10.00 ) matched multiple bit code dots in bit 0.\n"},
      {"matching needs a distance below 10",
       {{{10, 10}, {50, 10}}, {{20, 10}, {50, 19.999}}, {}, {{10, 10}, {50, 10}}},
       {kNoDotId, 0},
       "WARNING:  Dot dropped (parity error).  Dot 0 ID bits 4 at ( 10.00 , 10.00 ).\n"},
      {"a base list alone decodes nothing", {{{10, 10}}}, {kNoDotId}, ""},
      {"more than 16 bit lists decode nothing", std::vector<DotList>(18, DotList{{10, 10}}), {kNoDotId}, ""},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(c.lists);
    EXPECT_EQ(d.words, c.words);
    EXPECT_EQ(d.printed, c.printed);
  }
}

TEST(DecodeDotIds, CountsEachWarningKind) {
  const Decoded d = Decode({{{10, 10}, {30, 10}, {24, 10}, {90, 10}, {130, 10}, {170, 10}, {210, 10}},
                            {{18, 10}, {90, 10}, {91, 10}, {130, 10}, {170, 10}},
                            {{210, 10}},
                            {{130, 10}, {170, 10}}});
  EXPECT_EQ(d.counts.multipleBaseMatches, 1);
  EXPECT_EQ(d.counts.multipleBitMatches, 1);
  EXPECT_EQ(d.counts.parityErrors, 1);
  EXPECT_EQ(d.counts.duplicateIds, 2);
}

// Dots on and beside the 10-pixel cell edges, matches at distances just inside and outside 10
// and crowds that match several dots: the grid must give the plain scan's words and warnings.
TEST(DecodeDotIds, GridGivesThePlainScansResultAndWarnings) {
  const double nearEdges[] = {0.0, 1e-9, -1e-9, 9.999999999, 10.0, 10.000000001, 5.0, 19.99999999};
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double area = seed % 3 == 0 ? 200.0 : 60.0;  // crowded or sparse
    auto coordinate = [&] {
      const double edge = 10.0 * std::floor(unit(random) * area / 10.0);
      return seed % 2 ? edge + nearEdges[random() % 8] : unit(random) * area - 5.0;
    };
    const int bitCount = 1 + static_cast<int>(random() % 16);
    std::vector<DotList> lists(static_cast<size_t>(bitCount) + 1);
    const int baseCount = 1 + static_cast<int>(random() % 120);
    for (int i = 0; i < baseCount; ++i) lists[0].emplace_back(coordinate(), coordinate());
    for (int b = 1; b <= bitCount; ++b) {
      for (const cv::Point2d& base : lists[0]) {
        if (random() % 2) continue;
        // Offsets of exactly 10, just under 10, or anywhere within 12, on either axis.
        const double reach[] = {10.0, 9.999999999999, 12.0 * unit(random)};
        const double r = reach[random() % 3] * (random() % 2 ? 1 : -1);
        lists[static_cast<size_t>(b)].push_back(random() % 2 ? base + cv::Point2d(r, 0) : base + cv::Point2d(0, r));
      }
      for (int extra = 0; extra < 5; ++extra) lists[static_cast<size_t>(b)].emplace_back(coordinate(), coordinate());
    }
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Decoded grid = Decode(lists);
    const Decoded plain = RunDecoder(DecodeDotIdsByPlainScan, lists);
    EXPECT_EQ(grid.words, plain.words);
    EXPECT_EQ(grid.printed, plain.printed);
  }
}

TEST(DecodeDotIds, GridOverAVastSparseAreaMatchesThePlainScan) {
  // Few dots over 60,000 pixels square: the grid uses coarser cells there.
  std::mt19937 random(3);
  std::uniform_real_distribution<double> position(-1000.0, 60000.0);
  std::vector<DotList> lists(4);
  for (int i = 0; i < 300; ++i) {
    const cv::Point2d base(position(random), position(random));
    lists[0].push_back(base);
    for (size_t b = 1; b < 4; ++b) {
      if (random() % 2) lists[b].push_back(base + cv::Point2d(9.99, 0.1 * static_cast<double>(b)));
    }
  }
  const Decoded grid = Decode(lists);
  const Decoded plain = RunDecoder(DecodeDotIdsByPlainScan, lists);
  EXPECT_EQ(grid.words, plain.words);
  EXPECT_EQ(grid.printed, plain.printed);
}

}  // namespace

}  // namespace tessen
