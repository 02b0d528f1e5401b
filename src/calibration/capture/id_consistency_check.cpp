#include "calibration/capture/id_consistency_check.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessen {

namespace {

enum class Verdict { kConfirmed, kWrong, kUnconfirmed };

struct Judgement {
  Verdict verdict = Verdict::kUnconfirmed;
  cv::Point2d predicted;
  double distance = 0;
  std::vector<int> neighbours;  // the dots the judgement rests on
};

// The kd-tree works in single precision: a coordinate (or a squared distance) beyond float's
// range, from a pattern dot at 1e80 say, would become infinite there and leave its searches
// unfilled. No display or camera is a billion pixels across.
bool Searchable(const cv::Point2d& p) {
  constexpr double kFar = 1e9;
  return std::fabs(p.x) < kFar && std::fabs(p.y) < kFar;
}

// Rows of 32-bit floats, as the kd-tree takes them.
cv::Mat Features(const std::vector<cv::Point2d>& points, const std::vector<int>& which) {
  cv::Mat features(static_cast<int>(which.size()), 2, CV_32F);
  for (size_t r = 0; r < which.size(); ++r) {
    features.at<float>(static_cast<int>(r), 0) = static_cast<float>(points[static_cast<size_t>(which[r])].x);
    features.at<float>(static_cast<int>(r), 1) = static_cast<float>(points[static_cast<size_t>(which[r])].y);
  }
  return features;
}

// For every query row, the indices (into the pool's rows) of its min(k, pool rows) nearest pool
// points, in ascending distance, and their squared distances. Exact and repeatable: the single
// kd-tree bounds each branch by its true distance. (The randomized kd-tree's "unlimited" search
// adds up the cuts along one axis and prunes branches that hold nearer points: in the plane it
// misses a nearest neighbour for several per cent of the points, differently from run to run.)
void Nearest(const cv::Mat& pool, const cv::Mat& queries, int k, cv::Mat& indices, cv::Mat& squared) {
  cv::flann::IndexParams params;
  params.setAlgorithm(cvflann::FLANN_INDEX_KDTREE_SINGLE);
  cv::flann::Index index(pool, params, cvflann::FLANN_DIST_EUCLIDEAN);
  index.knnSearch(queries, indices, squared, std::min(k, pool.rows), cv::flann::SearchParams());
}

// A local camera spacing that a lens could make; a consensus of chance (wrong neighbours that
// happen to line up) folds or stretches space.
bool PlausibleSpacing(double localSpacing, double cameraSpacing) {
  return localSpacing >= cameraSpacing / kIdCheckScaleRange && localSpacing <= cameraSpacing * kIdCheckScaleRange;
}

// The quick way, for a neighbourhood with few wrong IDs: a least-squares quadratic map
// (pattern - p) / spacing -> camera through the neighbours, refitted without the worst ones
// while any lies farther than `agreement` from it. True when at least half of kIdCheckNeighbours
// remain and all of them agree; then its value at p and the local camera spacing sqrt|det J|
// there, J its Jacobian per pattern spacing.
bool QuadraticFitAgrees(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to,
                        const cv::Point2d& p, double patternSpacing, double agreement, cv::Point2d& predicted,
                        double& localSpacing) {
  int n = static_cast<int>(from.size());
  constexpr int kFewest = kIdCheckNeighbours / 2;
  if (n < kFewest) return false;
  cv::Mat terms(n, 6, CV_64F), camera(n, 2, CV_64F);
  for (int r = 0; r < n; ++r) {
    const double u = (from[static_cast<size_t>(r)].x - p.x) / patternSpacing;
    const double v = (from[static_cast<size_t>(r)].y - p.y) / patternSpacing;
    const double row[6] = {1.0, u, v, u * u, u * v, v * v};
    std::copy(row, row + 6, terms.ptr<double>(r));
    camera.at<double>(r, 0) = to[static_cast<size_t>(r)].x;
    camera.at<double>(r, 1) = to[static_cast<size_t>(r)].y;
  }
  cv::Mat coefficients;
  for (;;) {
    if (!cv::solve(terms.rowRange(0, n), camera.rowRange(0, n), coefficients, cv::DECOMP_QR)) return false;
    const cv::Mat misses = terms.rowRange(0, n) * coefficients - camera.rowRange(0, n);
    std::vector<double> miss(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
      miss[static_cast<size_t>(r)] = std::hypot(misses.at<double>(r, 0), misses.at<double>(r, 1));
    }
    const double worst = *std::max_element(miss.begin(), miss.end());
    if (worst <= agreement) break;
    // Out with the rows that miss by more than half the worst (a wrong ID misses by spacings,
    // and pulls the fit towards itself much less than that); the last rows take their places.
    const double cut = std::max(agreement, worst / 2);
    for (int r = n - 1; r >= 0; --r) {
      if (miss[static_cast<size_t>(r)] <= cut) continue;
      --n;
      terms.row(n).copyTo(terms.row(r));
      camera.row(n).copyTo(camera.row(r));
    }
    if (n < kFewest) return false;
  }
  const cv::Mat_<double> c = coefficients;
  predicted = {c(0, 0), c(0, 1)};
  localSpacing = std::sqrt(std::abs(c(1, 0) * c(2, 1) - c(2, 0) * c(1, 1)));
  return true;
}

// Judges the dots `queries` (indices into `dots`) with the dots of `pool` as the candidate
// neighbours, those within `radius` display pixels of the dot in the pattern; the judgements of
// the other dots are left as they are. With `quadraticOnly` the RANSAC way is not taken.
void Judge(const ChannelCorrespondences& dots, const std::vector<int>& queries, const std::vector<int>& pool,
           double radius, bool quadraticOnly, double patternSpacing, double cameraSpacing, double tolerance,
           std::vector<Judgement>& judgements) {
  for (int i : queries) judgements[static_cast<size_t>(i)] = Judgement();
  if (queries.empty() || pool.size() < static_cast<size_t>(kIdCheckMinAgreeing)) return;
  // One more than the neighbours wanted: the dot itself may be among the nearest.
  cv::Mat indices, squared;
  Nearest(Features(dots.patternPoints, pool), Features(dots.patternPoints, queries), kIdCheckNeighbours + 1, indices,
          squared);

  const double agreement = tolerance * cameraSpacing;
  std::vector<cv::Point2f> from, to;
  std::vector<int> neighbours;
  std::vector<uchar> agrees;
  for (size_t q = 0; q < queries.size(); ++q) {
    const size_t i = static_cast<size_t>(queries[q]);
    const cv::Point2d& p = dots.patternPoints[i];
    from.clear();
    to.clear();
    neighbours.clear();
    for (int r = 0; r < indices.cols && from.size() < static_cast<size_t>(kIdCheckNeighbours); ++r) {
      const int row = indices.at<int>(static_cast<int>(q), r);
      if (row < 0) break;
      const size_t j = static_cast<size_t>(pool[static_cast<size_t>(row)]);
      if (j == i) continue;
      if (cv::norm(dots.patternPoints[j] - p) > radius) break;
      neighbours.push_back(static_cast<int>(j));
      from.emplace_back(dots.patternPoints[j]);
      to.emplace_back(dots.imagePoints[j]);
    }
    Judgement& judgement = judgements[i];
    judgement.neighbours = neighbours;
    if (from.size() < static_cast<size_t>(kIdCheckMinAgreeing)) continue;

    cv::Point2d predicted;
    double localSpacing = 0;
    if (!QuadraticFitAgrees(from, to, p, patternSpacing, agreement, predicted, localSpacing)) {
      if (quadraticOnly) continue;
      const cv::Mat affine =
          cv::estimateAffine2D(from, to, agrees, cv::RANSAC, agreement, kIdCheckRansacIterations);
      if (affine.empty() || std::count(agrees.begin(), agrees.end(), 1) < kIdCheckMinAgreeing) continue;
      // The consensus found, the quadratic through it follows the lens better where it bends.
      std::vector<cv::Point2f> agreeingFrom, agreeingTo;
      for (size_t k = 0; k < agrees.size(); ++k) {
        if (!agrees[k]) continue;
        agreeingFrom.push_back(from[k]);
        agreeingTo.push_back(to[k]);
      }
      if (!QuadraticFitAgrees(agreeingFrom, agreeingTo, p, patternSpacing, agreement, predicted, localSpacing)) {
        const cv::Matx23d a(affine);
        predicted = {a(0, 0) * p.x + a(0, 1) * p.y + a(0, 2), a(1, 0) * p.x + a(1, 1) * p.y + a(1, 2)};
        localSpacing = std::sqrt(std::abs(a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0))) * patternSpacing;
      }
    }
    if (!PlausibleSpacing(localSpacing, cameraSpacing)) continue;
    judgement.predicted = predicted;
    judgement.distance = cv::norm(dots.imagePoints[i] - predicted);
    judgement.verdict =
        judgement.distance <= tolerance * localSpacing ? Verdict::kConfirmed : Verdict::kWrong;
  }
}

// camera = G(pattern): per camera axis a least-squares polynomial of total degree kIdCheckMapDegree
// in the pattern position, centred on and scaled to the box of the dots it is fitted to (so that
// the monomials stay near 1 and the normal equations well conditioned).
class WholeViewMap {
 public:
  static constexpr int kTerms = (kIdCheckMapDegree + 1) * (kIdCheckMapDegree + 2) / 2;

  // False when the dots leave the polynomial undetermined (too few, or on a curve of its degree).
  bool Fit(const std::vector<cv::Point2d>& from, const std::vector<cv::Point2d>& to) {
    if (from.size() < static_cast<size_t>(kTerms)) return false;
    cv::Point2d low = from[0], high = from[0];
    for (const cv::Point2d& p : from) {
      low = {std::min(low.x, p.x), std::min(low.y, p.y)};
      high = {std::max(high.x, p.x), std::max(high.y, p.y)};
    }
    centre_ = (low + high) * 0.5;
    scale_ = std::max(high.x - low.x, high.y - low.y) / 2;
    if (!(scale_ > 0)) return false;
    const int n = static_cast<int>(from.size());
    cv::Mat terms(n, kTerms, CV_64F), camera(n, 2, CV_64F);
    for (int r = 0; r < n; ++r) {
      Terms(from[static_cast<size_t>(r)], terms.ptr<double>(r), nullptr, nullptr);
      camera.at<double>(r, 0) = to[static_cast<size_t>(r)].x;
      camera.at<double>(r, 1) = to[static_cast<size_t>(r)].y;
    }
    const cv::SVD svd(terms);
    constexpr double kWorstCondition = 1e9;
    if (!(svd.w.at<double>(kTerms - 1) * kWorstCondition > svd.w.at<double>(0))) return false;
    svd.backSubst(camera, coefficients_);
    return true;
  }

  // G(p), and the local camera spacing there: sqrt|det J| * patternSpacing, J = dG/dp.
  cv::Point2d At(const cv::Point2d& p, double patternSpacing, double& localSpacing) const {
    double value[kTerms], du[kTerms], dv[kTerms];
    Terms(p, value, du, dv);
    const cv::Mat_<double> c = coefficients_;
    double x = 0, y = 0, xu = 0, xv = 0, yu = 0, yv = 0;
    for (int k = 0; k < kTerms; ++k) {
      x += value[k] * c(k, 0);
      y += value[k] * c(k, 1);
      xu += du[k] * c(k, 0);
      xv += dv[k] * c(k, 0);
      yu += du[k] * c(k, 1);
      yv += dv[k] * c(k, 1);
    }
    // du/dp = 1 / scale_.
    localSpacing = std::sqrt(std::abs(xu * yv - xv * yu)) / scale_ * patternSpacing;
    return {x, y};
  }

 private:
  // The monomials u^a v^b, a + b <= degree, of (u, v) = (p - centre) / scale, and their
  // derivatives by u and by v (when asked for).
  void Terms(const cv::Point2d& p, double* value, double* du, double* dv) const {
    double up[kIdCheckMapDegree + 1], vp[kIdCheckMapDegree + 1];
    up[0] = vp[0] = 1;
    for (int e = 1; e <= kIdCheckMapDegree; ++e) {
      up[e] = up[e - 1] * (p.x - centre_.x) / scale_;
      vp[e] = vp[e - 1] * (p.y - centre_.y) / scale_;
    }
    int k = 0;
    for (int d = 0; d <= kIdCheckMapDegree; ++d) {
      for (int a = d; a >= 0; --a, ++k) {
        const int b = d - a;
        value[k] = up[a] * vp[b];
        if (du == nullptr) continue;
        du[k] = a > 0 ? a * up[a - 1] * vp[b] : 0.0;
        dv[k] = b > 0 ? b * up[a] * vp[b - 1] : 0.0;
      }
    }
  }

  cv::Point2d centre_;
  double scale_ = 1;
  cv::Mat coefficients_;  // kTerms x 2
};

// Takes back, of the dots `dropped`, those the whole view's map places within the tolerance and
// that lie, from each of their kIdCheckMinAgreeing nearest `confirmed` dots, where the map says
// they should. Leaves every judgement as it is when the map does not hold for the confirmed dots.
void TakeBackByWholeView(const ChannelCorrespondences& dots, const std::vector<int>& confirmed,
                         const std::vector<int>& dropped, double patternSpacing, double cameraSpacing,
                         const ExtractionSettings& settings, std::vector<Judgement>& judgements) {
  const double tolerance = settings.idCheckTolerance;
  if (dropped.empty() || confirmed.size() < kIdCheckMapMinDots) return;
  // Fitted to the confirmed dots it places within the tolerance, until they stay the same.
  WholeViewMap map;
  std::vector<cv::Point2d> residuals(confirmed.size());
  std::vector<bool> fitted(confirmed.size(), true), agrees(confirmed.size());
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<cv::Point2d> from, to;
    for (size_t k = 0; k < confirmed.size(); ++k) {
      if (!fitted[k]) continue;
      from.push_back(dots.patternPoints[static_cast<size_t>(confirmed[k])]);
      to.push_back(dots.imagePoints[static_cast<size_t>(confirmed[k])]);
    }
    if (!map.Fit(from, to)) return;
    for (size_t k = 0; k < confirmed.size(); ++k) {
      const size_t j = static_cast<size_t>(confirmed[k]);
      double localSpacing = 0;
      residuals[k] = dots.imagePoints[j] - map.At(dots.patternPoints[j], patternSpacing, localSpacing);
      agrees[k] = PlausibleSpacing(localSpacing, cameraSpacing) &&
                  cv::norm(residuals[k]) <= tolerance * localSpacing;
    }
    if (agrees == fitted) break;
    fitted = agrees;
  }
  // A lens the polynomial cannot follow: its predictions are not to be trusted anywhere.
  const auto agreeing = static_cast<size_t>(std::count(agrees.begin(), agrees.end(), true));
  if (agreeing < kIdCheckMapMinDots || agreeing < kIdCheckMapHolds * static_cast<double>(confirmed.size())) return;

  // Beyond the confirmed dots the polynomial extrapolates: only a little way out is it trusted.
  std::vector<cv::Point2f> confirmedPattern, hull;
  for (int j : confirmed) confirmedPattern.emplace_back(dots.patternPoints[static_cast<size_t>(j)]);
  cv::convexHull(confirmedPattern, hull);
  const double reach = settings.idCheckRadius * patternSpacing;

  cv::Mat indices, squared;
  Nearest(Features(dots.patternPoints, confirmed), Features(dots.patternPoints, dropped), kIdCheckMinAgreeing, indices,
          squared);
  for (size_t q = 0; q < dropped.size(); ++q) {
    const size_t i = static_cast<size_t>(dropped[q]);
    const cv::Point2d& p = dots.patternPoints[i];
    if (cv::pointPolygonTest(hull, cv::Point2f(p), true) < -reach) continue;
    double localSpacing = 0;
    const cv::Point2d predicted = map.At(p, patternSpacing, localSpacing);
    if (!PlausibleSpacing(localSpacing, cameraSpacing)) continue;
    const double limit = tolerance * localSpacing;
    const cv::Point2d residual = dots.imagePoints[i] - predicted;
    if (!(cv::norm(residual) <= limit)) continue;
    bool consistent = true;
    for (int r = 0; r < indices.cols && consistent; ++r) {
      const int k = indices.at<int>(static_cast<int>(q), r);
      consistent = k >= 0 && cv::norm(residual - residuals[static_cast<size_t>(k)]) <= limit;
    }
    if (!consistent) continue;
    Judgement& judgement = judgements[i];
    judgement.verdict = Verdict::kConfirmed;
    judgement.predicted = predicted;
    judgement.distance = cv::norm(residual);
  }
}

std::vector<int> With(const std::vector<Judgement>& judgements, const std::vector<int>& among, Verdict verdict) {
  std::vector<int> out;
  for (int i : among) {
    if (judgements[static_cast<size_t>(i)].verdict == verdict) out.push_back(i);
  }
  return out;
}

}  // namespace

double MedianNearestDistance(const std::vector<cv::Point2d>& points) {
  std::vector<int> finite;
  for (size_t i = 0; i < points.size(); ++i) {
    if (Searchable(points[i])) finite.push_back(static_cast<int>(i));
  }
  if (finite.size() < 2) return 0.0;
  const cv::Mat features = Features(points, finite);
  cv::Mat indices, squared;
  Nearest(features, features, 2, indices, squared);
  // The nearest is the point itself (or a twin at distance 0, which is its nearest other point).
  std::vector<float> nearest(finite.size());
  for (int r = 0; r < squared.rows; ++r) nearest[static_cast<size_t>(r)] = squared.at<float>(r, 1);
  const auto middle = nearest.begin() + static_cast<std::ptrdiff_t>(nearest.size() / 2);
  std::nth_element(nearest.begin(), middle, nearest.end());
  return std::sqrt(static_cast<double>(*middle));
}

IdCheckResult CheckDotIds(const ChannelCorrespondences& dots, double patternSpacing, double cameraSpacing,
                          const ExtractionSettings& settings) {
  const size_t n = dots.patternPoints.size();
  IdCheckResult result;
  if (!(patternSpacing > 0) || !(cameraSpacing > 0)) {
    result.kept.assign(n, true);
    return result;
  }
  std::vector<int> all;
  for (size_t i = 0; i < n; ++i) {
    if (Searchable(dots.patternPoints[i]) && Searchable(dots.imagePoints[i])) all.push_back(static_cast<int>(i));
  }
  const double radius = settings.idCheckRadius * patternSpacing;
  const double tolerance = settings.idCheckTolerance;
  std::vector<Judgement> judgements(n);
  Judge(dots, all, all, radius, false, patternSpacing, cameraSpacing, tolerance, judgements);
  // Again with only the dots the first pass confirmed as neighbours, for the dots that had
  // others among theirs (the rest would be judged as before).
  std::vector<int> again;
  for (int i : all) {
    const Judgement& j = judgements[static_cast<size_t>(i)];
    if (j.verdict != Verdict::kConfirmed ||
        std::any_of(j.neighbours.begin(), j.neighbours.end(),
                    [&](int k) { return judgements[static_cast<size_t>(k)].verdict != Verdict::kConfirmed; })) {
      again.push_back(i);
    }
  }
  Judge(dots, again, With(judgements, all, Verdict::kConfirmed), radius, false, patternSpacing, cameraSpacing,
        tolerance, judgements);
  // Where too few dots were decoded nearby, the confirmed ones farther out may vouch, all of
  // them agreeing.
  const std::vector<int> confirmed = With(judgements, all, Verdict::kConfirmed);
  if (confirmed.size() >= static_cast<size_t>(kIdCheckNeighbours)) {
    Judge(dots, With(judgements, all, Verdict::kUnconfirmed), confirmed, HUGE_VAL, true, patternSpacing, cameraSpacing,
          tolerance, judgements);
  }
  // At the edges of the view the local maps extrapolate; the whole view's map does not need to.
  std::vector<int> dropped;
  for (int i : all) {
    if (judgements[static_cast<size_t>(i)].verdict != Verdict::kConfirmed) dropped.push_back(i);
  }
  TakeBackByWholeView(dots, With(judgements, all, Verdict::kConfirmed), dropped, patternSpacing, cameraSpacing,
                      settings, judgements);

  result.kept.assign(n, false);
  for (size_t i = 0; i < n; ++i) {
    const Judgement& j = judgements[i];
    if (j.verdict == Verdict::kConfirmed) {
      result.kept[i] = true;
      continue;
    }
    const DroppedDotId dropped{dots.patternIds[i], dots.imagePoints[i], j.predicted, j.distance};
    (j.verdict == Verdict::kWrong ? result.wrong : result.unconfirmed).push_back(dropped);
  }
  return result;
}

void DropInconsistentIds(ChannelCorrespondences& dots, double patternSpacing, double cameraSpacing,
                         ExtractionCounts& counts, const ExtractionSettings& settings) {
  const IdCheckResult result = CheckDotIds(dots, patternSpacing, cameraSpacing, settings);
  size_t kept = 0;
  for (size_t i = 0; i < result.kept.size(); ++i) {
    if (!result.kept[i]) continue;
    dots.patternPoints[kept] = dots.patternPoints[i];
    dots.imagePoints[kept] = dots.imagePoints[i];
    dots.patternIds[kept] = dots.patternIds[i];
    ++kept;
  }
  dots.patternPoints.resize(kept);
  dots.imagePoints.resize(kept);
  dots.patternIds.resize(kept);

  const auto record = [](const std::vector<DroppedDotId>& dropped, int& count, std::vector<DroppedDotId>& listed) {
    count += static_cast<int>(dropped.size());
    const size_t room = kMaxListedDroppedIds - std::min(kMaxListedDroppedIds, listed.size());
    listed.insert(listed.end(), dropped.begin(),
                  dropped.begin() + static_cast<std::ptrdiff_t>(std::min(room, dropped.size())));
  };
  record(result.wrong, counts.wrongIdsDropped, counts.wrongIds);
  record(result.unconfirmed, counts.unconfirmedIdsDropped, counts.unconfirmedIds);
  if (!result.wrong.empty()) {
    std::printf("WARNING:  %zu dots dropped as wrong IDs (far from where their neighbours place them).\n",
                result.wrong.size());
  }
  if (!result.unconfirmed.empty()) {
    std::printf(
        "WARNING:  %zu dots dropped as unconfirmed IDs (too few decoded neighbours agree on where they belong).\n",
        result.unconfirmed.size());
  }
}

}  // namespace tessen
