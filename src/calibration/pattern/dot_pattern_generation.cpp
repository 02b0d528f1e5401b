#include "calibration/pattern/dot_pattern_generation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <vector>

#include "base/console.h"
#include "base/error.h"

namespace tessen {

namespace {

constexpr int kCandidatesPerPass = 1000;
constexpr double kShrink = 0.7;
constexpr unsigned kSeedX = 916724239u;
constexpr unsigned kSeedY = 214194794u;
constexpr double kCoordinateLimit = 2147483648.0;                     // 2^31
constexpr long long kCountLimit = 1LL << 62;

// The one formula for a squared distance, so that every search compares the same numbers.
inline double squaredDistance(double ax, double ay, double bx, double by) {
  const double dx = ax - bx;
  const double dy = ay - by;
  return dx * dx + dy * dy;
}

// The lowest and highest pixel a candidate can take on one axis. u * span + m is monotonic in u
// (rounding keeps that), so the ends are at u = 0 and u = 1.
struct AxisRange {
  double low = 0, high = 0;
};

AxisRange axisRange(int size, float margin) {
  const double span = candidateSpan(size, margin);
  const double atZero = candidateCoordinate(0.0, span, margin) - 0.5;
  const double atOne = candidateCoordinate(1.0, span, margin) - 0.5;
  return {std::min(atZero, atOne), std::max(atZero, atOne)};
}

bool withinLimits(const AxisRange& r) {
  return std::isfinite(r.low) && std::isfinite(r.high) && r.low >= -kCoordinateLimit &&
         r.high <= kCoordinateLimit;
}

// Smallest squared distances to the placed dots, found through a grid of square cells of
// `cellSize` pixels. Candidates and dots are pixel centres k + 0.5 with integer k, so the pixel
// k of a coordinate is exact and a dot whose cell is r + 1 or more cells away (on either axis)
// is at least r * cellSize + 1 pixels away on that axis.
class NearestDotGrid {
 public:
  NearestDotGrid(const AxisRange& xRange, const AxisRange& yRange, int expectedDots) {
    originX_ = static_cast<int64_t>(xRange.low);
    originY_ = static_cast<int64_t>(yRange.low);
    const int64_t pixelsX = static_cast<int64_t>(xRange.high) - originX_ + 1;
    const int64_t pixelsY = static_cast<int64_t>(yRange.high) - originY_ + 1;
    // About one dot per cell when the pattern is complete; never more cells along an axis than
    // dots, so thin areas do not make long empty rows.
    const double spacing = std::sqrt(static_cast<double>(pixelsX) * static_cast<double>(pixelsY) /
                                     std::max(1, expectedDots));
    cellSize_ = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(spacing)));
    const int64_t longest = std::max(pixelsX, pixelsY);
    cellSize_ = std::max<int64_t>(cellSize_, (longest + expectedDots) / (int64_t{expectedDots} + 1));
    cellsX_ = (pixelsX + cellSize_ - 1) / cellSize_;
    cellsY_ = (pixelsY + cellSize_ - 1) / cellSize_;
    cells_.resize(static_cast<size_t>(cellsX_ * cellsY_));
  }

  void insert(double x, double y) { cells_[cellIndex(cellOf(x, originX_), cellOf(y, originY_))].push_back({x, y}); }

  // The exact smallest squared distance from (x, y) to the inserted dots when it is greater
  // than `bound`; otherwise some value <= bound (the search stops at the first dot that close).
  // DBL_MAX when the grid is empty.
  double nearestAbove(double x, double y, double bound) const {
    const int64_t cx = cellOf(x, originX_);
    const int64_t cy = cellOf(y, originY_);
    const int64_t lastRing = std::max({cx, cellsX_ - 1 - cx, cy, cellsY_ - 1 - cy});
    double nearest = DBL_MAX;
    for (int64_t r = 0; r <= lastRing; ++r) {
      const int64_t x0 = std::max<int64_t>(cx - r, 0), x1 = std::min(cx + r, cellsX_ - 1);
      const int64_t y0 = std::max<int64_t>(cy - r, 0), y1 = std::min(cy + r, cellsY_ - 1);
      for (int64_t gy = y0; gy <= y1; ++gy) {
        const bool edgeRow = gy == cy - r || gy == cy + r;
        // Inside the ring only its two side columns are new.
        const int64_t step = edgeRow ? 1 : std::max<int64_t>(1, 2 * r);
        for (int64_t gx = edgeRow ? x0 : cx - r; gx <= x1; gx += step) {
          if (gx < x0) continue;
          for (const Point& p : cells_[cellIndex(gx, gy)]) {
            const double d = squaredDistance(x, y, p.x, p.y);
            if (d < nearest) {
              nearest = d;
              if (nearest <= bound) return nearest;
            }
          }
        }
      }
      // Dots not visited yet lie at least r * cellSize + 1 pixels away on one axis; the square
      // is formed as in squaredDistance, so rounding cannot put it above such a dot's distance.
      const double reach = static_cast<double>(r * cellSize_ + 1);
      if (reach * reach >= nearest) break;
    }
    return nearest;
  }

 private:
  struct Point {
    double x, y;
  };

  int64_t cellOf(double coordinate, int64_t origin) const {
    return (static_cast<int64_t>(std::floor(coordinate)) - origin) / cellSize_;
  }
  size_t cellIndex(int64_t gx, int64_t gy) const { return static_cast<size_t>(gy * cellsX_ + gx); }

  int64_t originX_ = 0, originY_ = 0, cellSize_ = 1, cellsX_ = 1, cellsY_ = 1;
  std::vector<std::vector<Point>> cells_;
};

}  // namespace

double canonicalUniformFromOutputs(uint32_t a, uint32_t b) {
  return (static_cast<double>(a) + static_cast<double>(b) * 4294967296.0) / 18446744073709551616.0;
}

double canonicalUniform(std::mt19937& generator) {
  const uint32_t a = static_cast<uint32_t>(generator());
  const uint32_t b = static_cast<uint32_t>(generator());
  return canonicalUniformFromOutputs(a, b);
}

double candidateSpan(int size, float margin) {
  const float sizeLessMargin = static_cast<float>(size) - margin;
  return static_cast<double>(sizeLessMargin) - static_cast<double>(margin);
}

double candidateCoordinate(double u, double span, float margin) {
  return std::floor(u * span + static_cast<double>(margin)) + 0.5;
}

long long countCandidatePositions(int width, int height, float margin) {
  // On one axis u * span + m sweeps [m, W - m) as u sweeps [0, 1), or (W - m, m] when the
  // margins cross; a pixel k is a candidate when [k, k + 1) meets that range. The last pixel that
  // only floating-point rounding at u within 2^-52 of 1 reaches is not counted.
  auto axisCount = [margin](int size) -> double {
    const double farEdge = static_cast<float>(size) - margin;  // single precision, as the candidates
    const double nearEdge = margin;
    if (!std::isfinite(farEdge) || !std::isfinite(nearEdge)) return 0.0;
    if (farEdge > nearEdge) return std::ceil(farEdge) - std::floor(nearEdge);
    return std::floor(nearEdge) - std::floor(farEdge) + 1.0;
  };
  const double count = axisCount(width) * axisCount(height);
  return count >= static_cast<double>(kCountLimit) ? kCountLimit : static_cast<long long>(count);
}

bool placeDots(DotPattern& pattern, int W, int H, int N, float m, std::string* error) {
  pattern.width = W;
  pattern.height = H;
  pattern.dots.clear();
  if (N <= 0) return true;

  const AxisRange xRange = axisRange(W, m);
  const AxisRange yRange = axisRange(H, m);
  if (!withinLimits(xRange) || !withinLimits(yRange)) {
    return Fail(error, "ERROR:  A margin of %g does not fit a pattern of %d x %d pixels.", m, W, H);
  }
  const long long available = countCandidatePositions(W, H, m);
  if (N > available) {
    return Fail(error, "ERROR:  Cannot place %d dots: only %lld distinct positions inside the margins.", N,
                available);
  }

  std::mt19937 generatorX(kSeedX);
  std::mt19937 generatorY(kSeedY);
  const double spanX = candidateSpan(W, m);
  const double spanY = candidateSpan(H, m);
  double limit = 0.2 * static_cast<double>(std::min(W, H));
  NearestDotGrid grid(xRange, yRange, N);
  pattern.dots.reserve(static_cast<size_t>(N));

  while (static_cast<int>(pattern.dots.size()) < N) {
    double best = 0.0;
    cv::Point2d kept;
    for (int i = 0; i < kCandidatesPerPass; ++i) {
      const double uy = canonicalUniform(generatorY);
      const double ux = canonicalUniform(generatorX);
      const double cx = candidateCoordinate(ux, spanX, m);
      const double cy = candidateCoordinate(uy, spanY, m);
      // Only a distance above `best` can change the pass's outcome.
      const double d = grid.nearestAbove(cx, cy, best);
      if (d > best) {
        kept = cv::Point2d(cx, cy);
        best = d;
      }
    }
    if (best > limit * limit) {
      pattern.dots.push_back(kept);
      grid.insert(kept.x, kept.y);
      if (VerboseConsole()) std::printf("found %d points\n", static_cast<int>(pattern.dots.size()));
    } else {
      limit *= kShrink;
      if (VerboseConsole()) std::printf("new dist limit: %lf\n", limit);
    }
  }
  return true;
}

void sortDotsFromCentre(DotPattern& pattern) {
  const double centreX = pattern.width * 0.5;
  const double centreY = pattern.height * 0.5;
  std::vector<double> keys(pattern.dots.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    const double dy = pattern.dots[i].y - centreY;
    const double dx = pattern.dots[i].x - centreX;
    keys[i] = dy * dy + dx * dx;
  }
  std::vector<size_t> order(keys.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<cv::Point2d> sorted;
  sorted.reserve(order.size());
  for (size_t i : order) sorted.push_back(pattern.dots[i]);
  pattern.dots = std::move(sorted);
}

}  // namespace tessen
