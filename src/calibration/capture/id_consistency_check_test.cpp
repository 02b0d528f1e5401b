#include "calibration/capture/id_consistency_check.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <string>

namespace tessen {

namespace {

// A grid pattern of 40 x 30 dots, 40 display pixels apart, of which the camera sees the middle
// 30 x 20; the camera image is a smooth barrel-distorted, y-flipped copy, 0.2 pixels of noise on
// the centroids.
constexpr int kColumns = 40, kRows = 30, kStep = 40;

cv::Point2d PatternDot(int id) { return {20.0 + kStep * (id % kColumns), 20.0 + kStep * (id / kColumns)}; }

cv::Point2d Camera(const cv::Point2d& p) {
  const double u = (p.x - 800.0) / 800.0, v = (p.y - 600.0) / 800.0;
  const double shrink = 1.0 - 0.25 * (u * u + v * v);
  return {960.0 + 450.0 * u * shrink + 30.0 * v, 540.0 - 450.0 * v * shrink + 10.0 * u * u};
}

bool Seen(int id) {
  const int column = id % kColumns, row = id / kColumns;
  return column >= 5 && column < 35 && row >= 5 && row < 25;
}

struct Fixture {
  ChannelCorrespondences dots;
  std::set<size_t> wrong;  // entries whose ID is not the dot's own
  double patternSpacing = 0, cameraSpacing = 0;
};

Fixture SeenGrid() {
  Fixture f;
  cv::RNG rng(5);
  std::vector<cv::Point2d> all;
  for (int id = 0; id < kColumns * kRows; ++id) {
    all.push_back(PatternDot(id));
    if (!Seen(id)) continue;
    const cv::Point2d c = Camera(PatternDot(id)) + cv::Point2d(rng.gaussian(0.2), rng.gaussian(0.2));
    f.dots.patternIds.push_back(id);
    f.dots.patternPoints.push_back(PatternDot(id));
    f.dots.imagePoints.push_back(c);
  }
  f.patternSpacing = MedianNearestDistance(all);
  f.cameraSpacing = MedianNearestDistance(f.dots.imagePoints);
  return f;
}

// Entry i takes pattern dot `id`'s name.
void Rename(Fixture& f, size_t i, int id) {
  f.dots.patternIds[i] = id;
  f.dots.patternPoints[i] = PatternDot(id);
  f.wrong.insert(i);
}

size_t EntryOf(const Fixture& f, int id) {
  return static_cast<size_t>(std::find(f.dots.patternIds.begin(), f.dots.patternIds.end(), id) -
                             f.dots.patternIds.begin());
}

void ExpectExactlyWrongDropped(const Fixture& f, const IdCheckResult& result) {
  std::set<size_t> dropped;
  for (size_t i = 0; i < result.kept.size(); ++i) {
    if (!result.kept[i]) dropped.insert(i);
  }
  EXPECT_EQ(dropped, f.wrong);
  EXPECT_EQ(result.wrong.size() + result.unconfirmed.size(), f.wrong.size());
}

TEST(IdConsistencyCheck, SpacingIsTheMedianNearestDistance) {
  const Fixture f = SeenGrid();
  EXPECT_DOUBLE_EQ(f.patternSpacing, kStep);
  EXPECT_EQ(MedianNearestDistance({{1, 1}}), 0.0);
  EXPECT_DOUBLE_EQ(MedianNearestDistance({{0, 0}, {3, 4}, {100, 100}}), 5.0);
  // Exact, against every pair: a search that misses a nearest point shifts the median.
  cv::RNG rng(2);
  std::vector<cv::Point2d> cloud(1501);
  for (cv::Point2d& p : cloud) p = {rng.uniform(0.0, 2000.0), rng.uniform(0.0, 1500.0)};
  std::vector<double> nearest;
  for (const cv::Point2d& p : cloud) {
    double d = HUGE_VAL;
    for (const cv::Point2d& o : cloud) {
      if (&o != &p) d = std::min(d, cv::norm(o - p));
    }
    nearest.push_back(d);
  }
  std::nth_element(nearest.begin(), nearest.begin() + 750, nearest.end());
  EXPECT_NEAR(MedianNearestDistance(cloud), nearest[750], 1e-3);  // the search works in floats
}

TEST(IdConsistencyCheck, CorrectDotsAreAllKept) {
  const Fixture f = SeenGrid();
  const IdCheckResult result = CheckDotIds(f.dots, f.patternSpacing, f.cameraSpacing);
  EXPECT_EQ(std::count(result.kept.begin(), result.kept.end(), true), static_cast<long>(f.dots.patternIds.size()));
}

// Every kind of misread: exactly the misread dots go, whether they name a dot far off, a
// neighbour, or a pattern dot the camera does not see.
TEST(IdConsistencyCheck, DropsEveryWrongIdAndNoRightOne) {
  Fixture f = SeenGrid();
  // A dot whose own dot was not decoded is named after it (two columns over).
  const size_t undecoded = EntryOf(f, 14 * kColumns + 12);
  f.dots.patternIds.erase(f.dots.patternIds.begin() + static_cast<long>(undecoded));
  f.dots.patternPoints.erase(f.dots.patternPoints.begin() + static_cast<long>(undecoded));
  f.dots.imagePoints.erase(f.dots.imagePoints.begin() + static_cast<long>(undecoded));
  Rename(f, EntryOf(f, 14 * kColumns + 10), 14 * kColumns + 12);
  // Two far pairs swapped; two adjacent pairs swapped (a spacing off).
  for (const auto& [a, b] : {std::pair{6 * kColumns + 8, 20 * kColumns + 30}, {10 * kColumns + 10, 18 * kColumns + 25},
                             {12 * kColumns + 15, 12 * kColumns + 16}, {15 * kColumns + 20, 16 * kColumns + 20}}) {
    const size_t i = EntryOf(f, a), j = EntryOf(f, b);
    Rename(f, i, b);
    Rename(f, j, a);
  }
  // Named after a pattern dot just beyond the seen area (it has decoded neighbours on one
  // side), and after dots far outside it (none near).
  Rename(f, EntryOf(f, 8 * kColumns + 9), 8 * kColumns + 4);
  Rename(f, EntryOf(f, 9 * kColumns + 9), 0);
  Rename(f, EntryOf(f, 22 * kColumns + 22), kColumns * kRows - 1);

  const IdCheckResult result = CheckDotIds(f.dots, f.patternSpacing, f.cameraSpacing);
  ExpectExactlyWrongDropped(f, result);
  // A wrong ID is listed with where its neighbours put it: where the named dot is, when the
  // camera sees that.
  for (const DroppedDotId& d : result.wrong) {
    SCOPED_TRACE(d.patternId);
    EXPECT_NEAR(d.distance, cv::norm(d.camera - d.predicted), 1e-9);
    if (Seen(d.patternId)) {
      EXPECT_LT(cv::norm(d.predicted - Camera(PatternDot(d.patternId))), 0.1 * f.cameraSpacing);
    }
  }
}

// Many misreads at once, as a camera too noisy for its threshold makes them: random names,
// each held by one dot. They can't vouch for one another.
TEST(IdConsistencyCheck, ManyRandomWrongIds) {
  for (const double share : {0.05, 0.2, 0.35}) {
    SCOPED_TRACE(share);
    Fixture f = SeenGrid();
    cv::RNG rng(11);
    std::vector<int> ids(kColumns * kRows);
    std::iota(ids.begin(), ids.end(), 0);
    cv::randShuffle(ids, 1.0, &rng);
    std::set<int> taken(f.dots.patternIds.begin(), f.dots.patternIds.end());
    const size_t n = f.dots.patternIds.size();
    size_t next = 0;
    for (size_t i = 0; i < n; ++i) {
      if (rng.uniform(0.0, 1.0) >= share) continue;
      // Decoding drops duplicate names: the named dot, if decoded, goes too.
      while (next < ids.size() && ids[next] == f.dots.patternIds[i]) ++next;
      if (next == ids.size()) break;
      Rename(f, i, ids[next++]);
    }
    const IdCheckResult result = CheckDotIds(f.dots, f.patternSpacing, f.cameraSpacing);
    size_t wrongKept = 0, rightDropped = 0;
    for (size_t i = 0; i < n; ++i) {
      const bool wrong = f.wrong.count(i) > 0;
      if (wrong && result.kept[i]) ++wrongKept;
      if (!wrong && !result.kept[i]) ++rightDropped;
    }
    EXPECT_EQ(wrongKept, 0u);
    EXPECT_LE(rightDropped, (n - f.wrong.size()) / 100);
  }
}

// Where a threshold too low for the camera leaves one dot in eight decoded, the view's edge dots
// have decoded neighbours on one side only, a few spacings off, and the lens bends between them:
// the local maps extrapolate there, and without the whole view's map ten right dots of this view
// go. The camera sees a grid of 70 x 50 dots through a strong radial lens (monotone: it does not
// fold) and a little in perspective; 0.2 pixels of noise on the centroids.
constexpr int kLensColumns = 70, kLensRows = 50;

cv::Point2d LensPatternDot(int id) { return {20.0 + kStep * (id % kLensColumns), 20.0 + kStep * (id / kLensColumns)}; }

cv::Point2d LensCamera(const cv::Point2d& p) {
  const cv::Point2d q = (p - cv::Point2d(1400, 1000)) / 1000.0;
  const double r2 = q.dot(q);
  const cv::Point2d d = q * (1.0 - 0.45 * r2 + 0.15 * r2 * r2);
  const double w = 1.0 + 0.02 * d.x - 0.012 * d.y;
  return {960.0 + 900.0 * d.x / w, 540.0 + 900.0 * d.y / w};
}

struct SparseView {
  Fixture f;
  std::vector<bool> decoded;  // by pattern ID
};

SparseView SparselyDecodedLensView() {
  SparseView v;
  v.decoded.assign(kLensColumns * kLensRows, false);
  cv::RNG rng(7);
  std::vector<cv::Point2d> all;
  for (int id = 0; id < kLensColumns * kLensRows; ++id) {
    all.push_back(LensPatternDot(id));
    const cv::Point2d c = LensCamera(LensPatternDot(id));
    const bool seen = c.x >= 0 && c.x < 1920 && c.y >= 0 && c.y < 1080;
    if (!seen || rng.uniform(0.0, 1.0) >= 0.12) continue;
    v.decoded[static_cast<size_t>(id)] = true;
    v.f.dots.patternIds.push_back(id);
    v.f.dots.patternPoints.push_back(LensPatternDot(id));
    v.f.dots.imagePoints.push_back(c + cv::Point2d(rng.gaussian(0.2), rng.gaussian(0.2)));
  }
  v.f.patternSpacing = MedianNearestDistance(all);
  v.f.cameraSpacing = MedianNearestDistance(v.f.dots.imagePoints);
  return v;
}

TEST(IdConsistencyCheck, EdgeDotsOfASparseViewAreKeptAndWrongOnesThereDropped) {
  SparseView v = SparselyDecodedLensView();
  Fixture& f = v.f;
  ExpectExactlyWrongDropped(f, CheckDotIds(f.dots, f.patternSpacing, f.cameraSpacing));

  // The decoded dots nearest the camera's four edges take the names of undecoded pattern dots
  // next to theirs (a column or a row over, outwards or inwards), and one near a corner that of
  // a pattern dot far beyond the view.
  const auto nearestTo = [&](const cv::Point2d& edge) {
    size_t best = 0;
    for (size_t i = 0; i < f.dots.imagePoints.size(); ++i) {
      if (cv::norm(f.dots.imagePoints[i] - edge) < cv::norm(f.dots.imagePoints[best] - edge)) best = i;
    }
    return best;
  };
  const auto rename = [&](size_t i, int id) {
    ASSERT_FALSE(v.decoded[static_cast<size_t>(id)]) << id;
    f.dots.patternIds[i] = id;
    f.dots.patternPoints[i] = LensPatternDot(id);
    f.wrong.insert(i);
  };
  const int right = 1, down = kLensColumns;
  const struct {
    cv::Point2d edge;
    int step;  // to the named dot
  } edges[] = {{{1920, 540}, right}, {{0, 540}, right}, {{960, 0}, -down}, {{960, 1080}, -down}};
  for (const auto& e : edges) {
    const size_t i = nearestTo(e.edge);
    const int id = f.dots.patternIds[i] + e.step;
    rename(i, v.decoded[static_cast<size_t>(id)] ? f.dots.patternIds[i] - e.step : id);
  }
  rename(nearestTo({1700, 1000}), 0);
  ExpectExactlyWrongDropped(f, CheckDotIds(f.dots, f.patternSpacing, f.cameraSpacing));
}

// A handful of decoded dots of a large pattern can't vouch for one another, right or not.
TEST(IdConsistencyCheck, AHandfulOfDotsIsUnconfirmed) {
  Fixture f = SeenGrid();
  for (auto* v : {&f.dots.patternPoints, &f.dots.imagePoints}) v->resize(kIdCheckMinAgreeing - 1);
  f.dots.patternIds.resize(kIdCheckMinAgreeing - 1);
  const int third = f.dots.patternIds[2];
  ExtractionCounts counts;
  testing::internal::CaptureStdout();
  DropInconsistentIds(f.dots, f.patternSpacing, f.cameraSpacing, counts);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING:  " + std::to_string(kIdCheckMinAgreeing - 1) +
                " dots dropped as unconfirmed IDs (too few decoded neighbours agree on where they belong).\n");
  EXPECT_TRUE(f.dots.patternIds.empty());
  EXPECT_EQ(counts.unconfirmedIdsDropped, kIdCheckMinAgreeing - 1);
  ASSERT_EQ(counts.unconfirmedIds.size(), static_cast<size_t>(kIdCheckMinAgreeing - 1));
  EXPECT_EQ(counts.unconfirmedIds[2].patternId, third);
  EXPECT_EQ(counts.wrongIdsDropped, 0);
}

// The channel loses its dropped dots, in order; the report gets the counts and the first
// kMaxListedDroppedIds of each kind; the console one line per kind.
TEST(IdConsistencyCheck, DropRemovesCountsListsAndSaysSoOnce) {
  Fixture f = SeenGrid();
  const size_t n = f.dots.patternIds.size();
  Rename(f, 100, 12 * kColumns + 16);
  Rename(f, 101, 20 * kColumns + 30);
  ExtractionCounts counts;
  testing::internal::CaptureStdout();
  DropInconsistentIds(f.dots, f.patternSpacing, f.cameraSpacing, counts);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING:  2 dots dropped as wrong IDs (far from where their neighbours place them).\n");
  ASSERT_EQ(f.dots.patternIds.size(), n - 2);
  ASSERT_EQ(f.dots.imagePoints.size(), n - 2);
  EXPECT_EQ(f.dots.patternIds[99] + 3, f.dots.patternIds[100]);  // 100 and 101 gone, the rest in order
  for (size_t i = 0; i < f.dots.patternIds.size(); ++i) {
    EXPECT_EQ(f.dots.patternPoints[i], PatternDot(f.dots.patternIds[i]));
  }
  EXPECT_EQ(counts.wrongIdsDropped, 2);
  EXPECT_EQ(counts.unconfirmedIdsDropped, 0);
  ASSERT_EQ(counts.wrongIds.size(), 2u);
  EXPECT_EQ(counts.wrongIds[0].patternId, 12 * kColumns + 16);
  EXPECT_EQ(counts.wrongIds[1].patternId, 20 * kColumns + 30);

  // Camera positions that bear no relation to the pattern (another pattern's captures): all go,
  // and the list stops at its limit while the count goes on.
  ChannelCorrespondences unrelated;
  cv::RNG rng(3);
  for (int id = 0; id < 1500; ++id) {
    unrelated.patternIds.push_back(id);
    unrelated.patternPoints.push_back({rng.uniform(0.0, 2000.0), rng.uniform(0.0, 2000.0)});
    unrelated.imagePoints.push_back({rng.uniform(0.0, 1920.0), rng.uniform(0.0, 1080.0)});
  }
  ExtractionCounts many;
  testing::internal::CaptureStdout();
  DropInconsistentIds(unrelated, MedianNearestDistance(unrelated.patternPoints),
                      MedianNearestDistance(unrelated.imagePoints), many);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(unrelated.patternIds.empty());
  EXPECT_EQ(many.wrongIdsDropped + many.unconfirmedIdsDropped, 1500);
  EXPECT_EQ(many.wrongIds.size(), static_cast<size_t>(many.wrongIdsDropped));
  EXPECT_EQ(many.unconfirmedIds.size(), kMaxListedDroppedIds);  // of more than that
}

}  // namespace

}  // namespace tessen
