#include "calibration/report/compare_hmd.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>
#include <atomic>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "base/colour_channel.h"
#include "base/console.h"
#include "base/error.h"
#include "base/image_file.h"
#include "base/plot_axes.h"
#include "calibration/report/covered_area.h"
#include "distortion/display_frame.h"
#include "hmd/eye_names.h"
#include "hmd/hmd_file.h"
#include "predistort/distortion_map.h"
#include "predistort/image_sampling.h"

namespace tessen {

namespace {

// Newton search for p' in b's map: the steps allowed, and the largest miss accepted in map
// units (about one display pixel each, see ChannelDirections): 1e-4, or a few steps of single
// precision at the size of the map's values on large displays.
constexpr int kInversionIterations = 20;
float InversionTolerance(int W) { return std::max(1e-4f, 1e-6f * float(W)); }

// Rows of the map are computed this many at a time: a band of both eyes' rows is all a file's
// directions take at once where they are only read row by row.
constexpr int kBandRows = 32;

// The direction of every pixel of the eye's display for one colour channel, as the pinhole map
// of /predistort computes it with that channel's model in place of green: positions in a
// virtual W x H source seen with a focal length of W/2, so that a map unit is about a display
// pixel near the centre. Computed band by band, by the operations of the whole map
// (DistortionMapBuilder), so a file's directions need not all be held at once.
class ChannelDirections {
 public:
  // False, with `error` (base/error.h) the map builder's refusal, when it refuses the file.
  bool Prepare(const HmdConfiguration& config, Eye eye, int channel, int W, int H, std::string* error) {
    HmdConfiguration withChannel = config;
    withChannel.eyes[eye].distortion = config.eyes[eye].model(Channel(channel));
    MapRequest request;
    request.W = request.srcW = W;
    request.H = request.srcH = H;
    request.flSourceImageFocalLengthInPixels = 0.5f * float(W);
    request.bUseEyeToHeadRotation = false;
    eye_ = eye;
    W_ = W;
    return builder_.Prepare(withChannel, kGreenChannel, request, error);
  }

  // The direction of display pixel (x, y): the element FillRows gives there, bit for bit.
  cv::Vec2f At(int x, int y) const {
    const cv::Vec2d v = builder_.ValueAt(eye_, x, y);
    return cv::Vec2f(float(v[0]), float(v[1]));
  }

  // Rows [y0, y1) of the eye's directions into `out` ((y1 - y0) x W, CV_32FC2), `both` holding
  // the rows of both eyes. True when any element of either eye is a finite position: the
  // whole map builder refuses a map without one.
  bool FillRows(int y0, int y1, cv::Mat& both, cv::Mat& out) const {
    builder_.FillRows(y0, y1, both);
    both.colRange(eye_ * W_, (eye_ + 1) * W_).copyTo(out);
    for (int y = 0; y < both.rows; ++y) {
      const cv::Vec2f* row = both.ptr<cv::Vec2f>(y);
      for (int x = 0; x < both.cols; ++x)
        if (std::isfinite(row[x][0]) && std::isfinite(row[x][1])) return true;
    }
    return false;
  }

 private:
  DistortionMapBuilder builder_;
  Eye eye_ = eEYE_LEFT;
  int W_ = 0;
};

// The message of a map with no finite position, as the whole map builder words it.
constexpr const char* kNoFinitePosition =
    "ERROR:  No display pixel has a source position; check the HMD file's intrinsics, distortion and eye_to_head, "
    "and the image pose.";

// All of a file's W x H directions, for the search that inverts them. Empty, with `error`,
// when there is none.
cv::Mat WholeDirections(const ChannelDirections& directions, int W, int H, std::string* error) {
  cv::Mat whole(H, W, CV_32FC2);
  std::atomic<bool> anyFinite{false};
  cv::parallel_for_(cv::Range(0, (H + kBandRows - 1) / kBandRows), [&](const cv::Range& bands) {
    cv::Mat both;
    for (int band = bands.start; band < bands.end; ++band) {
      const int y0 = band * kBandRows, y1 = std::min(H, y0 + kBandRows);
      cv::Mat rows = whole.rowRange(y0, y1);
      if (directions.FillRows(y0, y1, both, rows)) anyFinite = true;
    }
  });
  if (!anyFinite) {
    *error = kNoFinitePosition;
    return cv::Mat();
  }
  return whole;
}

// |p' - p| for every pixel (only those set in `only`, when given), NaN where there is none: p's
// direction in file a (computed band by band) sought in file b's directions. Sets `anyFinite`
// as WholeDirections refuses.
cv::Mat Distances(const ChannelDirections& directionsA, const cv::Mat& directionsB, const cv::Mat& only,
                  bool& anyFinite) {
  const int W = directionsB.cols, H = directionsB.rows;
  cv::Mat distance(H, W, CV_32F);
  const float tolerance = InversionTolerance(W);
  std::atomic<bool> finite{false};
  cv::parallel_for_(cv::Range(0, (H + kBandRows - 1) / kBandRows), [&](const cv::Range& bands) {
    cv::Mat both, targetRows;
    for (int band = bands.start; band < bands.end; ++band) {
      const int y0 = band * kBandRows, y1 = std::min(H, y0 + kBandRows);
      if (directionsA.FillRows(y0, y1, both, targetRows)) finite = true;
      for (int y = y0; y < y1; ++y) {
        const cv::Vec2f* targets = targetRows.ptr<cv::Vec2f>(y - y0);
        const uint8_t* wanted = only.empty() ? nullptr : only.ptr<uint8_t>(y);
        float* out = distance.ptr<float>(y);
        for (int x = 0; x < W; ++x) {
          out[x] = std::numeric_limits<float>::quiet_NaN();
          if (wanted != nullptr && !wanted[x]) continue;
          const cv::Vec2f target = targets[x];
          if (!std::isfinite(target[0]) || !std::isfinite(target[1])) continue;
          cv::Vec2f found;
          if (!invertMapPoint(directionsB, target, cv::Vec2f(float(x), float(y)), found, kInversionIterations,
                              tolerance)) {
            continue;
          }
          // The sampler repeats the edge values beyond the display, so a search that met the
          // target out there met it at the nearest display position: that is the answer.
          const double px = std::clamp(double(found[0]), 0.0, double(W - 1));
          const double py = std::clamp(double(found[1]), 0.0, double(H - 1));
          out[x] = float(std::hypot(px - x, py - y));
        }
      }
    }
  });
  anyFinite = finite;
  return distance;
}

// The figures over the pixels set in `over` (all of them when empty).
DisagreementFigures Summarise(const cv::Mat& distance, const cv::Mat& over) {
  DisagreementFigures figures;
  double sumSquares = 0.0;
  for (int y = 0; y < distance.rows; ++y) {
    const float* row = distance.ptr<float>(y);
    const uint8_t* inside = over.empty() ? nullptr : over.ptr<uint8_t>(y);
    for (int x = 0; x < distance.cols; ++x) {
      if (inside != nullptr && !inside[x]) continue;
      if (std::isnan(row[x])) {
        ++figures.leftOut;
        continue;
      }
      ++figures.compared;
      sumSquares += double(row[x]) * row[x];
      figures.max = std::max(figures.max, double(row[x]));
    }
  }
  figures.rms = figures.compared ? std::sqrt(sumSquares / double(figures.compared)) : 0.0;
  return figures;
}

// ---- The measured area on a grid, for the comparison after a calibration ----
//
// A full comparison inverts file b's map at every display pixel; the change a calibration made
// is smooth inside the area both files measured, so there it is taken on a grid of nodes
// (GridStep apart) and each cell between them summed in closed form from its nodes: bilinear,
// with the parabola of the second differences of its neighbours. Computed at every pixel
// instead, where the figures could depend on single pixels or the field bends: within kEdgeBand
// of the display's edge (where the search for p' runs off the display and pixels are left out),
// in a cell the rim of the area crosses (a model is clamped beyond its r2max), in a cell with a
// node left out, and in every cell whose largest value could come near the largest met so far.
// So the pixel counts and the maximum are those of the full comparison, and the RMS agrees with
// it to far below its printed digits (about 1e-5 of it on the walkthrough's 2160 x 2160 display).
// The grid's spacing: 16 pixels on a display of 2160 and more, in proportion on smaller ones (the
// field bends in proportion to the display), at least 4.
int GridStep(int W, int H) { return std::clamp(std::min(W, H) / 135, 4, 16); }
constexpr int kEdgeBand = 2;
// Cells whose largest value may come within this of the largest met are computed in full as
// well: half the printed resolution, against the ripple the bilinear sampling of the maps adds
// at single pixels (which the nodes cannot see).
constexpr double kMaxMargin = 5e-4;

// File b's directions, each computed the first time the search reads it (a few pixels around
// each p' the search meets), bit for bit the elements of WholeDirections.
class DirectionsOnDemand {
 public:
  DirectionsOnDemand(const ChannelDirections& directions, int W, int H)
      : directions_(directions), W_(W), H_(H), values_(new float[2 * size_t(W) * size_t(H)]),
        known_(size_t(W) * size_t(H), 0) {}

  cv::Vec2f At(int x, int y) const {
    const size_t k = size_t(y) * size_t(W_) + size_t(x);
    if (!known_[k]) {
      const cv::Vec2f v = directions_.At(x, y);
      values_[2 * k] = v[0];
      values_[2 * k + 1] = v[1];
      known_[k] = 1;
    }
    return cv::Vec2f(values_[2 * k], values_[2 * k + 1]);
  }

 private:
  const ChannelDirections& directions_;
  int W_, H_;
  std::unique_ptr<float[]> values_;  // left uninitialised: only the pixels read are touched
  mutable std::vector<uint8_t> known_;
};

// p' - p at one display pixel, as Distances computes it; `left out` when it gives NaN.
struct PixelChange {
  bool leftOut = true;
  double dx = 0.0, dy = 0.0;
  float distance = 0.0f;
};

PixelChange ChangeAt(const ChannelDirections& a, const DirectionsOnDemand& b, int W, int H, int x, int y,
                     float tolerance) {
  PixelChange change;
  const cv::Vec2f target = a.At(x, y);
  if (!std::isfinite(target[0]) || !std::isfinite(target[1])) return change;
  const auto sample = [&](float sx, float sy) {
    return BilinearVec2SampleOf([&b](int i, int j) { return b.At(i, j); }, W, H, sx, sy);
  };
  cv::Vec2f found;
  if (!InvertMapPointWith(sample, W, H, target, cv::Vec2f(float(x), float(y)), found, kInversionIterations,
                          tolerance)) {
    return change;
  }
  change.dx = std::clamp(double(found[0]), 0.0, double(W - 1)) - x;
  change.dy = std::clamp(double(found[1]), 0.0, double(H - 1)) - y;
  change.distance = float(std::hypot(change.dx, change.dy));
  change.leftOut = false;
  return change;
}

// Sums of |p' - p|^2, largest value and counts over the pixels added.
struct FigureSums {
  double sumSquares = 0.0;
  double max = 0.0;
  int64_t compared = 0, leftOut = 0;
  void Add(const PixelChange& c) {
    if (c.leftOut) {
      ++leftOut;
      return;
    }
    ++compared;
    sumSquares += double(c.distance) * c.distance;
    max = std::max(max, double(c.distance));
  }
  DisagreementFigures Figures() const {
    DisagreementFigures f;
    f.compared = compared;
    f.leftOut = leftOut;
    f.max = max;
    f.rms = compared ? std::sqrt(sumSquares / double(compared)) : 0.0;
    return f;
  }
};

// The grid's node positions along one side of n pixels: kEdgeBand, then every `step`, and the
// last pixel before the far edge band.
std::vector<int> GridNodes(int n, int step) {
  std::vector<int> nodes;
  const int last = n - 1 - kEdgeBand;
  for (int p = kEdgeBand; p < last; p += step) nodes.push_back(p);
  nodes.push_back(last);
  return nodes;
}

// The interpolant of a cell is Σ_p Σ_q F_p(u) G_q(t) C_pq over the bases (1 - u, u, u (1 - u)) along
// x and along y, u and t running 0 to 1 from the cell's first node to its last: bilinear between
// the four nodes, plus the parabola of each axis's second difference. `Products` sums F_p F_p'
// over the pixels k = 0 .. count-1 of a side `length` long.
using Basis = std::array<double, 3>;
Basis BasisAt(double u) { return {1 - u, u, u * (1 - u)}; }
std::array<Basis, 3> Products(int count, int length) {
  std::array<Basis, 3> sums{};
  for (int k = 0; k < count; ++k) {
    const Basis f = BasisAt(double(k) / length);
    for (int p = 0; p < 3; ++p)
      for (int q = 0; q < 3; ++q) sums[size_t(p)][size_t(q)] += f[size_t(p)] * f[size_t(q)];
  }
  return sums;
}

// The measured-area figures of one channel, or false when this way does not apply (the caller
// then compares every pixel): a display too small for the grid, a row of the area that is not
// one run, or nothing compared.
bool MeasureOnGrid(const ChannelDirections& a, const ChannelDirections& bDirections, int W, int H,
                   const cv::Mat& mask, int64_t areaPixels, DisagreementFigures& figures) {
  const int step = GridStep(W, H);
  if (W < 4 * step || H < 4 * step) return false;
  // Each row's run of the area.
  std::vector<int> runFrom(size_t(H), 0), runTo(size_t(H), -1);
  int64_t inRuns = 0;
  for (int y = 0; y < H; ++y) {
    const uint8_t* row = mask.ptr<uint8_t>(y);
    int x = 0;
    while (x < W && !row[x]) ++x;
    int end = W - 1;
    while (end >= x && !row[end]) --end;
    runFrom[size_t(y)] = x;
    runTo[size_t(y)] = end;
    inRuns += end - x + 1;
  }
  if (inRuns != areaPixels || areaPixels == 0) return false;
  int64_t counted = 0;
  for (int y = 0; y < H; ++y) {
    const uint8_t* row = mask.ptr<uint8_t>(y);
    for (int x = runFrom[size_t(y)]; x <= runTo[size_t(y)]; ++x) counted += row[x] != 0;
  }
  if (counted != areaPixels) return false;

  const DirectionsOnDemand b(bDirections, W, H);
  const float tolerance = InversionTolerance(W);
  const auto change = [&](int x, int y) { return ChangeAt(a, b, W, H, x, y, tolerance); };
  FigureSums sums;
  double largest = 0.0;  // the largest value of a pixel of the area met so far

  // The edge band, pixel by pixel.
  const auto inBand = [&](int x, int y) {
    return x < kEdgeBand || y < kEdgeBand || x > W - 1 - kEdgeBand || y > H - 1 - kEdgeBand;
  };
  for (int y = 0; y < H; ++y) {
    for (int x = runFrom[size_t(y)]; x <= runTo[size_t(y)]; ++x) {
      if (!inBand(x, y)) {
        x = std::max(x, W - 1 - kEdgeBand);  // on to the band's right part
        continue;
      }
      sums.Add(change(x, y));
    }
  }

  // The nodes of the cells the area reaches.
  const std::vector<int> xs = GridNodes(W, step), ys = GridNodes(H, step);
  const int nx = int(xs.size()), ny = int(ys.size());
  const int cellsX = nx - 1, cellsY = ny - 1;
  // Cell (i, j) holds columns xs[i] .. xs[i+1]-1 (the last also xs[i+1]) and rows likewise.
  const auto cellEnd = [](const std::vector<int>& nodes, int i) {
    return i + 2 == int(nodes.size()) ? nodes[size_t(i) + 1] : nodes[size_t(i) + 1] - 1;
  };
  std::vector<char> cellInArea(size_t(cellsX) * size_t(cellsY), 0), cellWhole(cellInArea.size(), 0);
  std::vector<char> nodeWanted(size_t(nx) * size_t(ny), 0);
  for (int j = 0; j < cellsY; ++j) {
    const int y0 = ys[size_t(j)], y1 = cellEnd(ys, j);
    for (int i = 0; i < cellsX; ++i) {
      const int x0 = xs[size_t(i)], x1 = cellEnd(xs, i);
      bool any = false, whole = true;
      for (int y = y0; y <= y1; ++y) {
        const int from = std::max(x0, runFrom[size_t(y)]), to = std::min(x1, runTo[size_t(y)]);
        any = any || from <= to;
        whole = whole && runFrom[size_t(y)] <= x0 && runTo[size_t(y)] >= x1;
      }
      if (!any) continue;
      cellInArea[size_t(j) * cellsX + i] = 1;
      cellWhole[size_t(j) * cellsX + i] = whole;
      // The cell's nodes and their neighbours, for the curvature.
      for (int q = std::max(0, j - 1); q <= std::min(ny - 1, j + 2); ++q) {
        for (int p = std::max(0, i - 1); p <= std::min(nx - 1, i + 2); ++p) nodeWanted[size_t(q) * nx + p] = 1;
      }
    }
  }
  std::vector<PixelChange> nodes(nodeWanted.size());
  for (int q = 0; q < ny; ++q) {
    for (int p = 0; p < nx; ++p) {
      if (!nodeWanted[size_t(q) * nx + p]) continue;
      const int x = xs[size_t(p)], y = ys[size_t(q)];
      const PixelChange c = nodes[size_t(q) * nx + p] = change(x, y);
      if (!c.leftOut && mask.at<uint8_t>(y, x)) largest = std::max(largest, double(c.distance));
    }
  }
  largest = std::max(largest, sums.max);
  const auto node = [&](int p, int q) -> const PixelChange& { return nodes[size_t(q) * nx + p]; };
  // How far |p' - p| between the nodes can rise above the nodes' largest: the bilinear
  // interpolant's error, bounded by an eighth of the second differences (twice that, to be safe).
  // The second difference of p' - p through three nodes, scaled to the cell's side `length`
  // (the spacing of the last nodes can be shorter); false when one is missing or left out.
  const auto secondDifference = [&](int p0, int q0, int p1, int q1, int p2, int q2, double spacing0,
                                    double spacing1, double length, cv::Vec2d& out) {
    if (p0 < 0 || q0 < 0 || p2 >= nx || q2 >= ny || !nodeWanted[size_t(q0) * nx + p0] ||
        !nodeWanted[size_t(q2) * nx + p2]) {
      return false;
    }
    const PixelChange &u = node(p0, q0), &v = node(p1, q1), &w = node(p2, q2);
    if (u.leftOut || v.leftOut || w.leftOut) return false;
    // Beyond the area the field may bend (a model clamped beyond its r2max): not a measure of it.
    if (!mask.at<uint8_t>(ys[size_t(q0)], xs[size_t(p0)]) || !mask.at<uint8_t>(ys[size_t(q2)], xs[size_t(p2)])) {
      return false;
    }
    // f'' from three unevenly spaced values, times length^2.
    const double scale = 2.0 * length * length / (spacing0 * spacing1 * (spacing0 + spacing1));
    out = cv::Vec2d(scale * (spacing1 * u.dx - (spacing0 + spacing1) * v.dx + spacing0 * w.dx),
                    scale * (spacing1 * u.dy - (spacing0 + spacing1) * v.dy + spacing0 * w.dy));
    return true;
  };
  // A cell's second differences along x and y (the mean of those through its nodes), false
  // when there is none along one of them.
  const auto curvature = [&](int i, int j, cv::Vec2d& alongX, cv::Vec2d& alongY) {
    const double lx = xs[size_t(i) + 1] - xs[size_t(i)], ly = ys[size_t(j) + 1] - ys[size_t(j)];
    int countX = 0, countY = 0;
    alongX = alongY = cv::Vec2d(0, 0);
    cv::Vec2d d;
    for (int k = 0; k < 2; ++k) {
      for (int p = i; p <= i + 1; ++p) {  // through the nodes at columns p - 1, p, p + 1
        if (p >= 1 && p + 1 < nx &&
            secondDifference(p - 1, j + k, p, j + k, p + 1, j + k, xs[size_t(p)] - xs[size_t(p) - 1],
                             xs[size_t(p) + 1] - xs[size_t(p)], lx, d)) {
          alongX += d;
          ++countX;
        }
      }
      for (int q = j; q <= j + 1; ++q) {
        if (q >= 1 && q + 1 < ny &&
            secondDifference(i + k, q - 1, i + k, q, i + k, q + 1, ys[size_t(q)] - ys[size_t(q) - 1],
                             ys[size_t(q) + 1] - ys[size_t(q)], ly, d)) {
          alongY += d;
          ++countY;
        }
      }
    }
    if (countX == 0 || countY == 0) return false;
    alongX /= countX;
    alongY /= countY;
    return true;
  };

  for (int j = 0; j < cellsY; ++j) {
    const int y0 = ys[size_t(j)], y1 = cellEnd(ys, j);
    for (int i = 0; i < cellsX; ++i) {
      if (!cellInArea[size_t(j) * cellsX + i]) continue;
      const int x0 = xs[size_t(i)], x1 = cellEnd(xs, i);
      const PixelChange* corner[4] = {&node(i, j), &node(i + 1, j), &node(i, j + 1), &node(i + 1, j + 1)};
      bool exact = false;
      double cornerMax = 0.0;
      for (const PixelChange* c : corner) {
        exact = exact || c->leftOut;
        cornerMax = std::max(cornerMax, double(c->distance));
      }
      cv::Vec2d alongX, alongY;
      // A cell the rim of the area crosses is computed in full: the field may bend there.
      exact = exact || !cellWhole[size_t(j) * cellsX + i] || !curvature(i, j, alongX, alongY);
      // Between the nodes |p' - p| rises above their largest by at most the parabolas' height,
      // an eighth of the second differences (taken twice, to be safe).
      exact = exact || cornerMax + (cv::norm(alongX) + cv::norm(alongY)) / 4.0 + kMaxMargin > largest;
      if (exact) {
        for (int y = y0; y <= y1; ++y) {
          for (int x = std::max(x0, runFrom[size_t(y)]); x <= std::min(x1, runTo[size_t(y)]); ++x) {
            sums.Add(change(x, y));
          }
        }
        continue;
      }
      const double lx = xs[size_t(i) + 1] - x0, ly = ys[size_t(j) + 1] - y0;
      // C[p][q] of the interpolant (see Products).
      cv::Vec2d C[3][3];
      C[0][0] = cv::Vec2d(corner[0]->dx, corner[0]->dy);
      C[1][0] = cv::Vec2d(corner[1]->dx, corner[1]->dy);
      C[0][1] = cv::Vec2d(corner[2]->dx, corner[2]->dy);
      C[1][1] = cv::Vec2d(corner[3]->dx, corner[3]->dy);
      C[2][0] = C[2][1] = -0.5 * alongX;  // f(u) = bilinear - u (1 - u) f''/2
      C[0][2] = C[1][2] = -0.5 * alongY;
      C[2][2] = cv::Vec2d(0, 0);
      // Σ |v|^2 over the cell's pixels in closed form.
      const std::array<Basis, 3> A = Products(x1 - x0 + 1, int(lx)), B = Products(y1 - y0 + 1, int(ly));
      double sum = 0.0;
      for (int p = 0; p < 3; ++p)
        for (int p2 = 0; p2 < 3; ++p2)
          for (int q = 0; q < 3; ++q)
            for (int q2 = 0; q2 < 3; ++q2) {
              sum += A[size_t(p)][size_t(p2)] * B[size_t(q)][size_t(q2)] * C[p][q].dot(C[p2][q2]);
            }
      sums.sumSquares += sum;
      sums.compared += int64_t(x1 - x0 + 1) * (y1 - y0 + 1);
    }
  }
  // The nodes inside the area are pixels of it: their values count for the largest.
  sums.max = std::max(sums.max, largest);
  if (sums.compared == 0) return false;
  figures = sums.Figures();
  return true;
}

// Writes `text` into the band, as large as fits its width and height.
void PutFittedText(cv::Mat& band, const std::string& text, int maxHeight) {
  constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
  int baseline = 0;
  const cv::Size unit = cv::getTextSize(text, kFont, 1.0, 1, &baseline);
  const double scale = std::min(0.9 * band.cols / unit.width, 0.7 * maxHeight / unit.height);
  const int thickness = std::max(1, int(std::lround(scale * 1.5)));
  const cv::Size size = cv::getTextSize(text, kFont, scale, thickness, &baseline);
  cv::putText(band, text, cv::Point((band.cols - size.width) / 2, (band.rows + size.height) / 2), kFont, scale,
              cv::Scalar(255, 255, 255), thickness, cv::LINE_AA);
}

}  // namespace

MeasuredArea FindMeasuredArea(const HmdConfiguration& a, const HmdConfiguration& b, Eye eye, int W, int H,
                              double givenRadius) {
  MeasuredArea area;
  area.givenRadius = givenRadius > 0.0;
  const DisplayFrame frame{W, H};
  const HmdConfiguration* files[2] = {&a, &b};
  for (int f = 0; f < 2; ++f) {
    const DistortionModel& green = files[f]->eyes[eye].distortion;
    frame.ToPixels(green.center_x, green.center_y, area.centre[f].x, area.centre[f].y);
    area.radius[f] = area.givenRadius ? givenRadius : frame.ToPixelLength(std::sqrt(std::max(0.0, green.r2max)));
    area.defaultR2max[f] = green.r2max == DistortionModel().r2max;
  }
  area.mask = cv::Mat::zeros(std::max(0, H), std::max(0, W), CV_8U);
  const auto inside = [&](int x, int y) {
    for (int f = 0; f < 2; ++f) {
      if (!(std::hypot(x - area.centre[f].x, y - area.centre[f].y) <= area.radius[f])) return false;
    }
    return true;
  };
  // Each row's part of the area is one run (discs and the display are convex): its ends are
  // found from the discs' chords and then settled by the pixel test itself.
  for (int y = 0; y < H; ++y) {
    double from = 0.0, to = W - 1.0;
    for (int f = 0; f < 2; ++f) {
      const double dy = y - area.centre[f].y, r = area.radius[f];
      const double half = r * r - dy * dy >= 0.0 ? std::sqrt(r * r - dy * dy) : -1.0;
      from = std::max(from, area.centre[f].x - half);
      to = std::min(to, area.centre[f].x + half);
    }
    if (!(from <= to + 2.0)) continue;  // NaN centres or radii leave the row empty, as the test does
    int lo = int(std::max(0.0, std::ceil(from))), hi = int(std::min(W - 1.0, std::floor(to)));
    while (lo > 0 && inside(lo - 1, y)) --lo;
    while (lo <= hi && !inside(lo, y)) ++lo;
    while (hi < W - 1 && hi >= lo && inside(hi + 1, y)) ++hi;
    while (hi >= lo && !inside(hi, y)) --hi;
    if (hi < lo) continue;
    std::memset(area.mask.ptr<uint8_t>(y) + lo, 255, size_t(hi - lo + 1));
    area.pixels += hi - lo + 1;
  }
  return area;
}

std::string MeasuredAreaDescription(const MeasuredArea& area) {
  char text[320];
  if (area.givenRadius) {
    std::snprintf(text, sizeof(text),
                  "within %g px of both files' green distortion centres ( %.1f , %.1f ) and ( %.1f , %.1f ), %lld pixels",
                  area.radius[0], area.centre[0].x, area.centre[0].y, area.centre[1].x, area.centre[1].y,
                  static_cast<long long>(area.pixels));
    return text;
  }
  std::snprintf(text, sizeof(text),
                "within each file's green r2max: %.1f px around ( %.1f , %.1f ) and %.1f px around ( %.1f , %.1f ), "
                "%lld pixels",
                area.radius[0], area.centre[0].x, area.centre[0].y, area.radius[1], area.centre[1].x, area.centre[1].y,
                static_cast<long long>(area.pixels));
  std::string description = text;
  // 16 is the record's default: the file says nothing of where its model was measured.
  const char* const kFiles[2] = {"first", "second"};
  for (int f = 0; f < 2; ++f) {
    if (area.defaultR2max[f]) description += std::string("; the ") + kFiles[f] + " file's r2max is the default 16";
  }
  return description;
}

std::string DisagreementLine(int channel, const DisagreementFigures& c) {
  char text[192];
  std::snprintf(text, sizeof(text), "%-5s  |p' - p|  RMS %.3f px  max %.3f px  ( %lld pixels compared, %lld left out )",
                kChannelNames[channel], c.rms, c.max, static_cast<long long>(c.compared),
                static_cast<long long>(c.leftOut));
  return text;
}

bool CompareHmdEyes(const HmdConfiguration& a, const HmdConfiguration& b, Eye eye, HmdComparison& result,
                    std::string* error,
                    const std::function<void(int channel, const ChannelDisagreement&)>& channelDone,
                    double givenRadius, bool measuredOnly) {
  const int W = a.device.eye_target_width_in_pixels, H = a.device.eye_target_height_in_pixels;
  if (W != b.device.eye_target_width_in_pixels || H != b.device.eye_target_height_in_pixels) {
    *error = "The HMD files' displays differ in size ( " + std::to_string(W) + " x " + std::to_string(H) + " and " +
            std::to_string(b.device.eye_target_width_in_pixels) + " x " +
            std::to_string(b.device.eye_target_height_in_pixels) + " )";
    return false;
  }
  if (W <= 0 || H <= 0) {
    *error = "The HMD files give no display size ( " + std::to_string(W) + " x " + std::to_string(H) + " )";
    return false;
  }
  result = HmdComparison();
  result.width = W;
  result.height = H;
  result.area = FindMeasuredArea(a, b, eye, W, H, givenRadius);
  result.measuredOnly = measuredOnly;
  for (int channel = 0; channel < kChannelCount; ++channel) {
    // File b's directions are held whole for the search; file a's are computed band by band as
    // they are sought, so the map of one file at a time is in memory, and only its eye's half.
    std::string refusalA, refusalB;
    ChannelDirections directionsA, directionsB;
    const bool preparedA = directionsA.Prepare(a, eye, channel, W, H, &refusalA);
    cv::Mat wholeB;
    if (directionsB.Prepare(b, eye, channel, W, H, &refusalB)) wholeB = WholeDirections(directionsB, W, H, &refusalB);
    ChannelDisagreement& c = result.channels[channel];
    bool finiteA = false;
    if (preparedA) {
      if (!wholeB.empty()) {
        c.distance = Distances(directionsA, wholeB, measuredOnly ? result.area.mask : cv::Mat(), finiteA);
      } else {
        finiteA = !WholeDirections(directionsA, W, H, &refusalA).empty();  // for its refusal alone
      }
      if (!finiteA) refusalA = kNoFinitePosition;
    }
    if (!preparedA || !finiteA || wholeB.empty()) {
      // The map builder's messages on lines of their own, then the reason. The caller puts
      // "ERROR:  " in front of the whole, and the first message starts with it already.
      std::string messages;
      if (!preparedA || !finiteA) messages += refusalA + "\n";
      if (wholeB.empty()) messages += refusalB + "\n";
      const char* const kPrefix = "ERROR:  ";
      if (messages.compare(0, std::strlen(kPrefix), kPrefix) == 0) messages.erase(0, std::strlen(kPrefix));
      *error = messages + "ERROR:  Could not build the display's directions";
      return false;
    }
    wholeB.release();
    c.measured = Summarise(c.distance, result.area.mask);
    if (!measuredOnly) c.whole = Summarise(c.distance, cv::Mat());
    if (channelDone) channelDone(channel, c);
    // Only green's is drawn: red's and blue's would hold another W x H of floats each.
    if (channel != kGreenChannel) c.distance.release();
  }
  return true;
}

bool MeasureModelChange(const HmdConfiguration& previous, const HmdConfiguration& current, Eye eye,
                        ModelChange& change, std::string* error) {
  change = ModelChange();
  const int W = previous.device.eye_target_width_in_pixels, H = previous.device.eye_target_height_in_pixels;
  if (W > 0 && H > 0 && W == current.device.eye_target_width_in_pixels &&
      H == current.device.eye_target_height_in_pixels) {
    // On the grid (MeasureOnGrid), the channels side by side; any channel it does not apply to
    // sends the whole comparison the full way, which also words the refusals.
    const MeasuredArea area = FindMeasuredArea(previous, current, eye, W, H, 0.0);
    bool onGrid[3] = {false, false, false};
    DisagreementFigures figures[3];
    cv::parallel_for_(cv::Range(0, kChannelCount), [&](const cv::Range& channels) {
      for (int c = channels.start; c < channels.end; ++c) {
        ChannelDirections a, b;
        std::string ignored;
        onGrid[c] = a.Prepare(previous, eye, c, W, H, &ignored) && b.Prepare(current, eye, c, W, H, &ignored) &&
                    MeasureOnGrid(a, b, W, H, area.mask, area.pixels, figures[c]);
      }
    });
    if (onGrid[0] && onGrid[1] && onGrid[2]) {
      change.compared = true;
      change.area = MeasuredAreaDescription(area);
      change.areaPixels = area.pixels;
      for (int c = 0; c < kChannelCount; ++c) change.channels[c] = figures[c];
      return true;
    }
  }
  HmdComparison comparison;
  if (!CompareHmdEyes(previous, current, eye, comparison, error, nullptr, 0.0, true)) return false;
  change.compared = true;
  change.area = MeasuredAreaDescription(comparison.area);
  change.areaPixels = comparison.area.pixels;
  for (int c = 0; c < kChannelCount; ++c) change.channels[c] = comparison.channels[c].measured;
  return true;
}

bool WriteComparisonHeatMap(const HmdComparison& comparison, Eye eye, const std::string& path) {
  const ChannelDisagreement& green = comparison.channels[kGreenChannel];
  const int W = comparison.width, H = comparison.height;
  // Small displays are enlarged so that the title and the scale stay legible; large ones are
  // reduced to kMaxHeatMapSide on the longer side, so that the picture fits a screen and its
  // labels stay readable (a display of 1 x 8192 would otherwise be drawn 480 x 3,932,160).
  const int zoom = std::max(1, (480 + W - 1) / W);
  const double scale = std::min<double>(zoom, double(kMaxHeatMapSide) / std::max(W, H));
  const int mapW = std::max(1, int(std::lround(W * scale))), mapH = std::max(1, int(std::lround(H * scale)));
  // A picture larger than about 800 pixels a side is shown reduced to fit a screen: its text,
  // ticks and margins grow with it, so the labels read as those of a smaller one.
  const double text = std::max(1.0, std::max(mapW, mapH) / 800.0);
  const int title = int(std::lround(64 * text)), legend = int(std::lround(140 * text));
  DisplayPlacement margins;
  margins.text = text;
  const DisplayPlacement place = PlaceDisplay(W, H, 0, title + margins.MarginTop(),
                                              margins.MarginLeft() + mapW + margins.MarginRight(), text);
  const cv::Rect area = place.Area();
  cv::Mat canvas(title + place.MarginTop() + mapH + place.MarginBottom(),
                 place.MarginLeft() + mapW + place.MarginRight() + legend, CV_8UC3, cv::Scalar(32, 32, 32));

  // |p' - p| on a logarithmic scale up to the maximum: the measured area, often hundredths of a
  // pixel, and the extrapolated corners, tens of pixels, both show. Left-out pixels grey.
  const DisagreementFigures& greenFigures = comparison.measuredOnly ? green.measured : green.whole;
  const ColourScale colours = LogScaleUpTo(greenFigures.max);
  cv::Mat heat(H, W, CV_8UC3);
  cv::parallel_for_(cv::Range(0, H), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const float* d = green.distance.ptr<float>(y);
      cv::Vec3b* out = heat.ptr<cv::Vec3b>(y);
      for (int x = 0; x < W; ++x) {
        if (std::isnan(d[x])) {
          out[x] = cv::Vec3b(128, 128, 128);
          continue;
        }
        const cv::Scalar c = colours.Colour(d[x]);
        out[x] = cv::Vec3b(uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]));
      }
    }
  });
  cv::resize(heat, canvas(cv::Rect(area.x, area.y, mapW, mapH)), cv::Size(mapW, mapH), 0, 0,
             scale >= 1.0 ? cv::INTER_NEAREST : cv::INTER_AREA);
  // Where neither file measured, both models are extrapolated: whatever they disagree by there
  // is no measured figure.
  {
    const MeasuredArea& measured = comparison.area;
    cv::Mat either(mapH, mapW, CV_8U);
    for (int y = 0; y < mapH; ++y) {
      uint8_t* row = either.ptr<uint8_t>(y);
      for (int x = 0; x < mapW; ++x) {
        const double dx = (x + 0.5) / scale, dy = (y + 0.5) / scale;
        row[x] = std::hypot(dx - measured.centre[0].x, dy - measured.centre[0].y) <= measured.radius[0] ||
                         std::hypot(dx - measured.centre[1].x, dy - measured.centre[1].y) <= measured.radius[1]
                     ? 255
                     : 0;
      }
    }
    cv::Mat map = canvas(cv::Rect(area.x, area.y, mapW, mapH));
    MarkNotMeasured(map, either);
  }
  const cv::Scalar kLabels(230, 230, 230);
  if (comparison.area.pixels > 0) DrawAreaOutline(canvas, place, comparison.area.mask, cv::Scalar(255, 255, 255), 2);
  DrawDisplayAxes(canvas, place, kLabels);
  const int barX = area.x + mapW + place.MarginRight() + int(std::lround(12 * text));
  const int barTop = area.y + std::max(0, mapH / 12), barH = std::max(2, mapH - 2 * (mapH / 12));
  DrawColourLegend(canvas, cv::Rect(barX, barTop, int(std::lround(18 * text)), barH), colours, "px", kLabels, text);

  char line[320];
  const ChannelDisagreement* c = comparison.channels;
  const auto whole = [&](int k) { return comparison.measuredOnly ? c[k].measured : c[k].whole; };
  std::snprintf(line, sizeof(line),
                "%s eye, green |p'-p|: measured area RMS %.3f max %.3f px; whole display RMS %.3f, true max %.3f px",
                EyeSideName(eye), c[1].measured.rms, c[1].measured.max, whole(1).rms, whole(1).max);
  cv::Mat band = canvas(cv::Rect(0, 0, canvas.cols, title / 2));
  PutFittedText(band, line, title / 2);
  std::snprintf(line, sizeof(line),
                "red %.3f / %.3f, blue %.3f / %.3f px (measured area RMS / whole max); log colour scale; "
                "white line: measured area; hatched: neither file measured; grey: left out",
                c[0].measured.rms, whole(0).max, c[2].measured.rms, whole(2).max);
  band = canvas(cv::Rect(0, title / 2, canvas.cols, title / 2));
  PutFittedText(band, line, title / 2);
  return WriteImageFileAtomically(path, canvas);
}

int RunCompareHmd(const std::string& hmdPathA, const std::string& hmdPathB, const std::string& eyeName,
                  const std::string& outputPath, double givenRadius) {
  Eye eye = eEYE_LEFT;
  std::string eyeError;
  if (!ParseEyeSide(eyeName, &eye, &eyeError)) {
    PrintKept("ERROR:  %s.\n", eyeError.c_str());
    return 1;
  }
  if (!(givenRadius >= 0.0) || !std::isfinite(givenRadius)) {
    PrintKept("ERROR:  The measured radius must be a positive number of display pixels ( %g ).\n", givenRadius);
    return 1;
  }
  // Found out before the long work, not after it.
  if (!cv::haveImageWriter(outputPath)) {
    PrintKept("ERROR:  Could not write comparison heat map ( %s ).\n", outputPath.c_str());
    return 1;
  }
  HmdConfiguration a, b;
  std::string error;
  if (!ReadHmdConfigurationForOperation(a, hmdPathA, false, &error) ||
      !ReadHmdConfigurationForOperation(b, hmdPathB, false, &error)) {
    PrintError(error);
    return 1;
  }

  std::printf("Comparing the %s eye over %d x %d display pixels: p' is where the second file shows the direction "
              "the first file gives pixel p.\n",
              eyeName.c_str(), a.device.eye_target_width_in_pixels, a.device.eye_target_height_in_pixels);
  // Displays of different sizes are refused by the comparison; the warnings would be of no use.
  if (a.device.eye_target_width_in_pixels == b.device.eye_target_width_in_pixels &&
      a.device.eye_target_height_in_pixels == b.device.eye_target_height_in_pixels) {
    for (const auto& [config, path] : {std::make_pair(&a, &hmdPathA), std::make_pair(&b, &hmdPathB)}) {
      const std::string warning = DisplayFoldWarning(*config, config->device.eye_target_width_in_pixels,
                                                     config->device.eye_target_height_in_pixels, true, eye, *path);
      if (!warning.empty()) std::printf("%s\n", warning.c_str());
    }
  }
  // The measured area's line of each channel as soon as it is measured: a large display takes a
  // few seconds. The whole display's follow, labelled, once all three are.
  bool areaPrinted = false;
  HmdComparison comparison;  // its measured area is set before the first channel is measured
  const auto progress = [&](int channel, const ChannelDisagreement& c) {
    if (!areaPrinted) {
      std::printf("In the measured area (%s):\n", MeasuredAreaDescription(comparison.area).c_str());
      areaPrinted = true;
    }
    if (comparison.area.pixels > 0) std::printf("%s\n", DisagreementLine(channel, c.measured).c_str());
  };
  if (!CompareHmdEyes(a, b, eye, comparison, &error, progress, givenRadius)) {
    PrintKept("ERROR:  %s.\n", error.c_str());
    return 1;
  }
  if (comparison.area.pixels == 0) std::printf("    no display pixel lies in both files' measured areas\n");
  std::printf("Over the whole display:\n");
  for (int channel = 0; channel < kChannelCount; ++channel) {
    std::printf("%s\n", DisagreementLine(channel, comparison.channels[channel].whole).c_str());
  }
  if (comparison.channels[kGreenChannel].whole.compared == 0) {
    PrintKept("ERROR:  No pixel of the first file has a display position in the second.\n");
    return 1;
  }
  if (!WriteComparisonHeatMap(comparison, eye, outputPath)) {
    PrintKept("ERROR:  Could not write comparison heat map ( %s ).\n", outputPath.c_str());
    return 1;
  }
  std::printf("Wrote comparison heat map ( %s ).\n", outputPath.c_str());
  return 0;
}

}  // namespace tessen
