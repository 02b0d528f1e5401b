#include "predistort/mesh_vertex_placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "distortion/display_frame.h"

namespace tessen {

double ClampCurve::Level(cv::Point2d p) const {
  const double dx = (p.x - cx) * ax, dy = (p.y - cy) * ay;
  return dx * dx + dy * dy - r2max;
}

cv::Point2d ClampCurve::Gradient(cv::Point2d p) const { return {2 * (p.x - cx) * ax * ax, 2 * (p.y - cy) * ay * ay}; }

bool ClampCurve::operator==(const ClampCurve& other) const {
  return cx == other.cx && cy == other.cy && ax == other.ax && ay == other.ay && r2max == other.r2max;
}

bool ClampCurveOf(const DistortionModel& model, int W, int H, ClampCurve& curve) {
  // The evaluation clamps r² for every type but the tangential ones, and the identity types
  // (0 and 20 on) never read it.
  const int type = model.type;
  if (!model.clampR2 || type < DISTORT_POLY2 || type >= DISTORT__COUNT) return false;
  if (!(model.r2max > 0) || !std::isfinite(model.r2max)) return false;
  const DisplayFrame frame{W, H};
  double scaleX = 1, scaleY = 1;
  if (type == DISTORT_DPOLY4_PANELSCALE) {  // r² is taken after the panel scale
    scaleX = std::fabs(model.coeffs[5]);
    scaleY = std::fabs(model.coeffs[6]);
  }
  if (!(scaleX > 0) || !(scaleY > 0) || !std::isfinite(scaleX) || !std::isfinite(scaleY)) return false;
  frame.ToPixels(model.center_x, model.center_y, curve.cx, curve.cy);
  curve.ax = scaleX / frame.HalfWidth();
  curve.ay = scaleY / frame.HalfWidth();
  curve.r2max = model.r2max;
  return std::isfinite(curve.cx) && std::isfinite(curve.cy);
}

namespace {

// Each vertex's side of the curve being honoured: inside, on it, outside.
enum Side : int8_t { kInside = -1, kOn = 0, kOutside = 1 };

class Placement {
 public:
  Placement(int columns, int rows, int W, int H) : columns_(columns), rows_(rows), W_(W), H_(H) {
    cellW_ = double(W) / (columns - 1);
    cellH_ = double(H) / (rows - 1);
    positions_.reserve(size_t(columns) * rows);
    for (int j = 0; j < rows; ++j)
      for (int i = 0; i < columns; ++i)
        positions_.emplace_back(i * double(W) / (columns - 1), j * double(H) / (rows - 1));
    moved_.assign(positions_.size(), 0);
  }

  void Honour(const ClampCurve& curve) {
    const std::vector<cv::Point2d> positionsBefore = positions_;
    const std::vector<uint8_t> movedBefore = moved_;
    side_.resize(positions_.size());
    for (size_t v = 0; v < positions_.size(); ++v) side_[v] = curve.Level(positions_[v]) < 0 ? kInside : kOutside;
    // Every crossed edge gets an end on the curve. Vertices that do not move keep their side,
    // so once all crossed edges are done none is crossed any more.
    for (int j = 0; j < rows_; ++j) {
      for (int i = 0; i < columns_; ++i) {
        const int v = Index(i, j);
        if (i + 1 < columns_) SnapEdge(v, Index(i + 1, j), curve);
        if (j + 1 < rows_) SnapEdge(v, Index(i, j + 1), curve);
      }
    }
    // What is left is a curve through a cell from one on-curve corner to the opposite one,
    // between an inside and an outside corner: one of those goes onto the curve too.
    for (int sweep = 0; sweep < 8; ++sweep) {
      bool changed = false;
      for (int j = 0; j + 1 < rows_; ++j) {
        for (int i = 0; i + 1 < columns_; ++i) {
          const int corners[4] = {Index(i, j), Index(i + 1, j), Index(i + 1, j + 1), Index(i, j + 1)};
          bool inside = false, outside = false;
          for (int v : corners) {
            inside |= side_[v] == kInside;
            outside |= side_[v] == kOutside;
          }
          if (!inside || !outside) continue;
          bool snapped = false;
          for (Side wanted : {kOutside, kInside}) {
            for (int v : corners) {
              if (!snapped && side_[v] == wanted) snapped = Snap(v, curve);
            }
          }
          changed |= snapped;
        }
      }
      if (!changed) break;
    }
    if (!Unfolded()) {
      positions_ = positionsBefore;
      moved_ = movedBefore;
    } else {
      honoured_.push_back(curve);
    }
  }

  // Evens out the cells around the moved vertices: a vertex moved onto a curve may have
  // stretched a cell to half as long again, and interpolation error grows with the square of
  // a cell's size. The vertices within a few cells of a moved one take the mean of their
  // neighbours (border vertices along their border) a few times over, each staying on its
  // side of every curve; the rest of the grid stays regular.
  void Relax() {
    if (honoured_.empty()) return;
    constexpr int kReach = 3, kSweeps = 20;
    std::vector<uint8_t> free(positions_.size(), 0);
    for (int j = 0; j < rows_; ++j) {
      for (int i = 0; i < columns_; ++i) {
        const int v = Index(i, j);
        if (moved_[v] || ((i == 0 || i == columns_ - 1) && (j == 0 || j == rows_ - 1))) continue;
        for (int dj = -kReach; dj <= kReach && !free[v]; ++dj) {
          for (int di = -kReach; di <= kReach && !free[v]; ++di) {
            const int ni = i + di, nj = j + dj;
            if (ni >= 0 && ni < columns_ && nj >= 0 && nj < rows_ && moved_[Index(ni, nj)]) free[v] = 1;
          }
        }
      }
    }
    const std::vector<cv::Point2d> before = positions_;
    for (int sweep = 0; sweep < kSweeps; ++sweep) {
      const std::vector<cv::Point2d> current = positions_;
      for (int j = 0; j < rows_; ++j) {
        for (int i = 0; i < columns_; ++i) {
          const int v = Index(i, j);
          if (!free[v]) continue;
          cv::Point2d target;
          if (i == 0 || i == columns_ - 1) {
            target = {current[v].x, 0.5 * (current[v - columns_].y + current[v + columns_].y)};
          } else if (j == 0 || j == rows_ - 1) {
            target = {0.5 * (current[v - 1].x + current[v + 1].x), current[v].y};
          } else {
            target = 0.25 * (current[v - 1] + current[v + 1] + current[v - columns_] + current[v + columns_]);
          }
          bool keepsSides = true;
          for (const ClampCurve& curve : honoured_) {
            const double was = curve.Level(before[v]), now = curve.Level(target);
            keepsSides &= (was < 0) == (now < 0) && std::fabs(now) > 0.02 * std::fabs(was);
          }
          // The locator of the interpolation measure counts on every vertex staying within a cell.
          const cv::Point2d regular(i * cellW_, j * cellH_);
          const bool near =
              std::fabs(target.x - regular.x) < 0.95 * cellW_ && std::fabs(target.y - regular.y) < 0.95 * cellH_;
          if (keepsSides && near) positions_[v] = target;
        }
      }
    }
    if (!Unfolded()) positions_ = before;
  }

  const std::vector<cv::Point2d>& positions() const { return positions_; }

 private:
  int Index(int i, int j) const { return j * columns_ + i; }

  void SnapEdge(int a, int b, const ClampCurve& curve) {
    if (side_[a] == kOn || side_[b] == kOn || side_[a] == side_[b]) return;
    const int outer = side_[a] == kOutside ? a : b, inner = outer == a ? b : a;
    if (!Snap(outer, curve)) Snap(inner, curve);
  }

  // Moves vertex v onto the curve; false when it may not move (or the move would be too long).
  bool Snap(int v, const ClampCurve& curve) {
    if (moved_[v]) return false;
    const int i = v % columns_, j = v / columns_;
    const bool left = i == 0, right = i == columns_ - 1, top = j == 0, bottom = j == rows_ - 1;
    if ((left || right) && (top || bottom)) return false;  // the display's corners stay
    cv::Point2d target;
    if (left || right || top || bottom) {
      // Along the border, to where the curve crosses it next to v.
      const int along = (left || right) ? columns_ : 1;
      bool found = false;
      double best = 0;
      for (int u : {v - along, v + along}) {
        if (side_[u] != -side_[v]) continue;
        const cv::Point2d crossing = Crossing(positions_[v], positions_[u], curve);
        const double distance = cv::norm(crossing - positions_[v]);
        if (!found || distance < best) {
          found = true;
          best = distance;
          target = crossing;
        }
      }
      if (!found) return false;
    } else if (!Project(positions_[v], curve, target)) {
      return false;
    }
    const cv::Point2d move = target - positions_[v];
    if (std::fabs(move.x) > 0.95 * cellW_ || std::fabs(move.y) > 0.95 * cellH_) return false;
    if (!(target.x > 0 && target.x < W_ && target.y > 0 && target.y < H_) && !(left || right || top || bottom))
      return false;
    positions_[v] = target;
    moved_[v] = 1;
    side_[v] = kOn;
    return true;
  }

  // The point of segment a-b (whose ends lie on either side of the curve) on the curve.
  static cv::Point2d Crossing(cv::Point2d a, cv::Point2d b, const ClampCurve& curve) {
    const bool aInside = curve.Level(a) < 0;
    double lo = 0, hi = 1;  // lo on a's side, hi on b's
    for (int k = 0; k < 60; ++k) {
      const double mid = 0.5 * (lo + hi);
      ((curve.Level(a + (b - a) * mid) < 0) == aInside ? lo : hi) = mid;
    }
    return a + (b - a) * (0.5 * (lo + hi));
  }

  // The nearby point of the curve, by Newton steps along the level's gradient (for a circle,
  // the point straight out from or in towards the centre).
  static bool Project(cv::Point2d p, const ClampCurve& curve, cv::Point2d& onCurve) {
    for (int k = 0; k < 50; ++k) {
      const cv::Point2d g = curve.Gradient(p);
      const double g2 = g.dot(g);
      if (!(g2 > 0)) return false;
      const cv::Point2d step = g * (curve.Level(p) / g2);
      p -= step;
      if (step.dot(step) < 1e-20) break;
    }
    onCurve = p;
    return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(curve.Level(p)) <= 1e-9 * curve.r2max;
  }

  // No cell turns over: every corner angle under about 190° and every cell's area positive.
  bool Unfolded() const {
    for (int j = 0; j + 1 < rows_; ++j) {
      for (int i = 0; i + 1 < columns_; ++i) {
        const cv::Point2d q[4] = {positions_[Index(i, j)], positions_[Index(i + 1, j)], positions_[Index(i + 1, j + 1)],
                                  positions_[Index(i, j + 1)]};
        double area = 0;
        for (int k = 0; k < 4; ++k) {
          const cv::Point2d in = q[k] - q[(k + 3) % 4], out = q[(k + 1) % 4] - q[k];
          const double cross = in.x * out.y - in.y * out.x;
          if (!(cross > -0.17 * cv::norm(in) * cv::norm(out))) return false;  // sin 10°
          area += q[k].x * q[(k + 1) % 4].y - q[(k + 1) % 4].x * q[k].y;
        }
        if (!(area > 0)) return false;
      }
    }
    return true;
  }

  int columns_, rows_, W_, H_;
  double cellW_, cellH_;
  std::vector<cv::Point2d> positions_;
  std::vector<uint8_t> moved_;
  std::vector<Side> side_;
  std::vector<ClampCurve> honoured_;
};

}  // namespace

std::vector<cv::Point2d> PlaceMeshVertices(int columns, int rows, int W, int H, const std::vector<ClampCurve>& curves) {
  Placement placement(columns, rows, W, H);
  for (size_t k = 0; k < curves.size(); ++k) {
    if (std::find(curves.begin(), curves.begin() + k, curves[k]) == curves.begin() + k) placement.Honour(curves[k]);
  }
  placement.Relax();
  return placement.positions();
}

}  // namespace tessen
