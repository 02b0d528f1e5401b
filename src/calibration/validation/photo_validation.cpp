#include "calibration/validation/photo_validation.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <utility>

#include "base/error.h"
#include "calibration/camera/undistortion.h"
#include "calibration/capture/dot_extraction.h"
#include "calibration/capture/dot_threshold.h"
#include "distortion/poly_distorter.h"

namespace tessen {

namespace {

using Node = std::pair<int, int>;

constexpr double kMinDotMassShare = 0.15;

// A dot's nearest and second-nearest neighbours.
struct Neighbours {
  int nearest = -1;
  double d1 = INFINITY, d2 = INFINITY;
};

std::vector<Neighbours> FindNeighbours(const std::vector<cv::Point2d>& q) {
  std::vector<Neighbours> result(q.size());
  for (size_t a = 0; a < q.size(); ++a) {
    for (size_t b = 0; b < q.size(); ++b) {
      if (a == b) continue;
      const double d = cv::norm(q[a] - q[b]);
      Neighbours& n = result[a];
      if (d < n.d1) {
        n.d2 = n.d1;
        n.d1 = d;
        n.nearest = int(b);
      } else if (d < n.d2) {
        n.d2 = d;
      }
    }
  }
  return result;
}

// Matches the dots (camera directions q; `dots` their undistorted pixels, for messages) to the
// grid's nodes; `matched` gets, per grid dot index, the dot index or -1.
bool MatchToGrid(const ValidationGrid& grid, const std::vector<cv::Point2d>& q, const DotList& dots,
                 const std::string& where, std::vector<int>& matched, std::string* error) {
  matched.assign(grid.dots.size(), -1);
  if (q.size() < size_t(kMinValidationDots)) return true;  // too few: the caller says so
  const std::vector<Neighbours> neighbours = FindNeighbours(q);
  // The marker and node (0, 0) are each other's nearest neighbours, far closer than the spacing,
  // and the marker's next neighbour is node (1, 0), (1 - kMarkerOffset) / kMarkerOffset times as
  // far on the far side of the marker: judged against the dots' own neighbours, since the lens
  // changes the spacing across the view, and so that a speck beside a dot is not taken for it.
  struct Candidate {
    int marker, origin;
  };
  std::vector<Candidate> candidates;
  const double ratio = (1.0 - kMarkerOffset) / kMarkerOffset;
  for (size_t a = 0; a < q.size(); ++a) {
    const int b = neighbours[a].nearest;
    if (b < 0 || neighbours[size_t(b)].nearest != int(a)) continue;
    const cv::Point2d away = q[a] - q[size_t(b)];
    int next = -1;
    double nextDistance = INFINITY;
    for (size_t k = 0; k < q.size(); ++k) {
      const double d = cv::norm(q[k] - q[a]);
      if (k != a && int(k) != b && d < nextDistance) {
        nextDistance = d;
        next = int(k);
      }
    }
    if (next < 0) continue;
    const cv::Point2d onward = q[size_t(next)] - q[a];
    const double cosine = away.dot(onward) / (cv::norm(away) * cv::norm(onward));
    const double r = cv::norm(onward) / cv::norm(away);
    if (cosine > std::cos(20.0 * M_PI / 180.0) && r > 0.7 * ratio && r < 1.4 * ratio)
      candidates.push_back({int(a), b});
  }
  const auto at = [&](int k) { return dots[size_t(k)]; };
  if (candidates.empty())
    return Fail(error, "ERROR:  No marker dot found in %s; the match to the grid is ambiguous.", where.c_str());
  if (candidates.size() > 1)
    return Fail(error,
                "ERROR:  %zu dots in %s could be the marker (near ( %.0f , %.0f ) and ( %.0f , %.0f ) undistorted "
                "camera pixels); the match to the grid is ambiguous.",
                candidates.size(), where.c_str(), at(candidates[0].marker).x, at(candidates[0].marker).y,
                at(candidates[1].marker).x, at(candidates[1].marker).y);
  const int marker = candidates[0].marker, origin = candidates[0].origin;

  std::map<Node, size_t> gridIndex;
  size_t markerIndex = grid.dots.size();
  for (size_t k = 0; k < grid.dots.size(); ++k) {
    if (grid.dots[k].marker) {
      markerIndex = k;
      continue;
    }
    gridIndex[{int(std::lround(grid.dots[k].grid.x)), int(std::lround(grid.dots[k].grid.y))}] = k;
  }
  if (markerIndex == grid.dots.size() || !gridIndex.count({0, 0})) return true;

  // Each node's position and the steps to its neighbours along x and y.
  struct Found {
    cv::Point2d at, ex, ey;
  };
  std::map<Node, Found> found;
  std::vector<int> owner(q.size(), 0);
  owner[size_t(marker)] = owner[size_t(origin)] = 1;
  matched[markerIndex] = marker;
  matched[gridIndex[{0, 0}]] = origin;
  const cv::Point2d ex = (q[size_t(marker)] - q[size_t(origin)]) / kMarkerOffset;
  found[{0, 0}] = {q[size_t(origin)], ex, cv::Point2d(-ex.y, ex.x)};
  std::deque<Node> queue{{0, 0}};
  const Node steps[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  while (!queue.empty()) {
    const Node node = queue.front();
    queue.pop_front();
    const Found here = found[node];
    for (const Node& s : steps) {
      const Node next{node.first + s.first, node.second + s.second};
      if (found.count(next) || !gridIndex.count(next)) continue;
      // The step just taken repeats the last one along the same line, when it is known.
      cv::Point2d step = s.first != 0 ? s.first * here.ex : s.second * here.ey;
      const auto behind = found.find({node.first - s.first, node.second - s.second});
      if (behind != found.end()) step = here.at - behind->second.at;
      const cv::Point2d predicted = here.at + step;
      const double reach = kMatchRadius * cv::norm(step);
      // The nearest dot, unless another is nearly as near: a speck well off the node is left.
      int hit = -1;
      double first = INFINITY, second = INFINITY;
      for (size_t k = 0; k < q.size(); ++k) {
        const double d = cv::norm(q[k] - predicted);
        if (d < first) {
          second = first;
          first = d;
          hit = int(k);
        } else if (d < second) {
          second = d;
        }
      }
      if (!(first < reach)) continue;
      const bool twoDots = second < reach && second < 2.0 * first + 0.1 * cv::norm(step);
      if (twoDots || owner[size_t(hit)]) {
        return Fail(error,
                    "ERROR:  Node ( %d , %d ) of the grid has %s in %s, near ( %.1f , %.1f ) undistorted camera "
                    "pixels; the match to the grid is ambiguous.",
                    next.first, next.second, twoDots ? "two dots" : "a dot another node took", where.c_str(),
                    at(hit).x, at(hit).y);
      }
      owner[size_t(hit)] = 1;
      Found f{q[size_t(hit)], here.ex, here.ey};
      if (s.first != 0) f.ex = (q[size_t(hit)] - here.at) * double(s.first);
      else f.ey = (q[size_t(hit)] - here.at) * double(s.second);
      found[next] = f;
      matched[gridIndex[next]] = hit;
      queue.push_back(next);
    }
  }
  return true;
}

// The normalised undistorted point that the camera's model takes to `distorted` (Newton's method
// from the distorted point itself); false when it does not settle.
bool UndistortPoint(const CameraIntrinsics& camera, const cv::Point2d& distorted, cv::Point2d& undistorted) {
  cv::Point2d p = distorted;
  auto apply = [&](const cv::Point2d& q) {
    double x = q.x, y = q.y;
    ApplyDistortion(camera.distort, x, y);
    return cv::Point2d(x, y);
  };
  for (int step = 0; step < 50; ++step) {
    const cv::Point2d miss = apply(p) - distorted;
    if (!std::isfinite(miss.x) || !std::isfinite(miss.y)) return false;
    if (cv::norm(miss) < 1e-12) break;
    const double h = 1e-6;
    const cv::Point2d dx = (apply(p + cv::Point2d(h, 0)) - apply(p - cv::Point2d(h, 0))) / (2 * h);
    const cv::Point2d dy = (apply(p + cv::Point2d(0, h)) - apply(p - cv::Point2d(0, h))) / (2 * h);
    const double det = dx.x * dy.y - dy.x * dx.y;
    if (!std::isfinite(det) || det == 0.0) return false;
    p.x -= (dy.y * miss.x - dy.x * miss.y) / det;
    p.y -= (-dx.y * miss.x + dx.x * miss.y) / det;
  }
  if (!(cv::norm(apply(p) - distorted) < 1e-9)) return false;
  undistorted = p;
  return true;
}

cv::Vec3d Unit(double x, double y) {
  const cv::Vec3d v(x, y, 1.0);
  return v / cv::norm(v);
}

// The rotation R minimising sum |R a - b|^2 (Kabsch).
cv::Matx33d FitRotation(const std::vector<cv::Vec3d>& a, const std::vector<cv::Vec3d>& b) {
  cv::Matx33d h = cv::Matx33d::zeros();
  for (size_t k = 0; k < a.size(); ++k) h += a[k] * b[k].t();
  cv::SVD svd(cv::Mat(h), cv::SVD::FULL_UV);
  const cv::Matx33d u(svd.u), vt(svd.vt);
  const cv::Matx33d v = vt.t();
  const double d = cv::determinant(v * u.t()) < 0 ? -1.0 : 1.0;
  return v * cv::Matx33d(1, 0, 0, 0, 1, 0, 0, 0, d) * u.t();
}

}  // namespace

bool ValidatePhoto(const ValidationGrid& grid, const EyeDirections directions[kChannelCount],
                   const CameraIntrinsics& camera, const cv::Mat& photo, const std::string& photoName,
                   PhotoValidation& result, std::string* error) {
  if (photo.cols != camera.width || photo.rows != camera.height)
    return Fail(error, "ERROR:  The photograph is %d x %d but the camera's images are %d x %d ( %s ).", photo.cols,
                photo.rows, camera.width, camera.height, photoName.c_str());
  if (photo.depth() != CV_8U || (photo.channels() != 1 && photo.channels() != 3 && photo.channels() != 4))
    return Fail(error, "ERROR:  The photograph must be an 8-bit grey or colour image ( %s ).", photoName.c_str());

  PhotoValidation made;
  std::vector<cv::Mat> bgr;
  std::vector<std::pair<cv::Mat, int>> planes;  // the plane and the channel it is measured with
  if (photo.channels() == 1) {
    planes.emplace_back(photo, int(kGreenChannel));
  } else {
    cv::split(photo, bgr);
    for (int c = 0; c < kChannelCount; ++c) planes.emplace_back(bgr[size_t(2 - c)], c);
  }
  // The dots are found in the photograph as taken and their centroids undistorted one by one:
  // an undistorted image would place each pixel to the nearest 1/32 pixel, which moves a
  // single dot's centroid by about 0.02 pixels.
  cv::Mat map1(photo.size(), CV_16SC2), map2 = cv::Mat::zeros(photo.size(), CV_16UC1);
  for (int y = 0; y < photo.rows; ++y)
    for (int x = 0; x < photo.cols; ++x) map1.at<cv::Vec2s>(y, x) = cv::Vec2s(short(x), short(y));
  double cxc = 0, cyc = 0;
  CameraImagePrincipalPoint(camera, cxc, cyc);
  const cv::Mat zeros = cv::Mat::zeros(photo.size(), CV_8U);

  std::vector<std::vector<cv::Point2d>> directionsSeen(planes.size());
  std::vector<std::vector<int>> matches(planes.size());
  for (size_t k = 0; k < planes.size(); ++k) {
    const cv::Mat& plane = planes[k].first;
    PlaneValidation v;
    v.channel = planes[k].second;
    v.name = planes.size() == 1 ? "grey" : kChannelNames[v.channel];
    v.gridDots = int(grid.dots.size());
    // The background and the threshold are taken off before the centroids: a pixel weighs what
    // it rises above the cut, so that one the noise lifts across the cut moves its dot by a
    // hair, not by a pixel of the threshold's full weight (each dot is measured on its own, not
    // averaged over a fit as in the calibration).
    const CaptureBrightness brightness = MeasureCaptureBrightness(plane, zeros);
    const int background = std::clamp(int(std::lround(brightness.backgroundLevel)), 0, 254);
    v.threshold = std::clamp(AutoDotThreshold(brightness) - background, 1, 254 - background);
    const cv::Mat cut(plane.size(), CV_8U, cv::Scalar(background + v.threshold));
    const cv::Mat prepared = PrepareDotImage(plane, cut, 0, map1, map2);
    DotList dots;
    ExtractionCounts counts;
    if (!ExtractDotsOfImage(prepared, true, dots, &counts, error)) return false;
    // Specks (hot pixels, JPEG ringing about them) are far fainter than the dots: a component
    // with less than kMinDotMassShare of the light a bright dot has about its centroid (the
    // components' 80th percentile: specks may outnumber the dots, vignetting dims some) is no dot.
    std::vector<double> mass(dots.size());
    for (size_t i = 0; i < dots.size(); ++i) {
      const cv::Rect window = cv::Rect(int(std::lround(dots[i].x)) - 4, int(std::lround(dots[i].y)) - 4, 9, 9) &
                              cv::Rect(0, 0, prepared.cols, prepared.rows);
      mass[i] = cv::sum(prepared(window))[0];
    }
    std::vector<double> sorted = mass;
    const size_t brightRank = sorted.size() * 4 / 5;
    std::nth_element(sorted.begin(), sorted.begin() + long(brightRank), sorted.end());
    const double bright = sorted.empty() ? 0.0 : sorted[brightRank];
    v.dotsFound = int(dots.size());
    std::vector<cv::Point2d>& q = directionsSeen[k];
    DotList undistorted;
    for (size_t i = 0; i < dots.size(); ++i) {
      const cv::Point2d& d = dots[i];
      if (mass[i] < kMinDotMassShare * bright) {
        --v.dotsFound;
        continue;
      }
      cv::Point2d n;
      if (!UndistortPoint(camera, {(d.x - cxc) / camera.focal_x, (d.y - cyc) / camera.focal_y}, n)) continue;
      q.push_back(n);
      undistorted.emplace_back(n.x * camera.focal_x + camera.center_x, n.y * camera.focal_y + camera.center_y);
    }
    dots.swap(undistorted);
    const std::string where = "the " + v.name + " plane of the photograph ( " + photoName + " )";
    // The match looks at every pair of dots: a photograph of specks is refused before it.
    const size_t most = 4 * grid.dots.size() + 1000;
    if (q.size() > most)
      return Fail(error,
                  "ERROR:  %zu bright spots in %s, more than %zu: it is too noisy, or not of the validation image.",
                  q.size(), where.c_str(), most);
    if (!MatchToGrid(grid, q, dots, where, matches[k], error)) return false;
    int count = 0;
    for (size_t g = 0; g < grid.dots.size(); ++g) {
      if (matches[k][g] < 0) continue;
      ++count;
      ValidatedDot dot;
      dot.grid = grid.dots[g].grid;
      dot.display = grid.dots[g].display[v.channel];
      dot.camera = dots[size_t(matches[k][g])];
      v.dots.push_back(dot);
    }
    if (count < kMinValidationDots)
      return Fail(error,
                  "ERROR:  Only %d dots of the validation grid were found in %s (%d dots in all); at least %d are "
                  "needed.",
                  count, where.c_str(), v.dotsFound, kMinValidationDots);
    made.planes.push_back(v);
  }

  // The rotation from the green (or grey) plane's dots.
  const size_t reference = planes.size() == 1 ? 0 : size_t(kGreenChannel);
  std::vector<cv::Vec3d> seen, meant;
  for (size_t g = 0; g < grid.dots.size(); ++g) {
    const int m = matches[reference][g];
    if (m < 0) continue;
    const cv::Point2d& a = directionsSeen[reference][size_t(m)];
    seen.push_back(Unit(a.x, a.y));
    meant.push_back(Unit(grid.dots[g].direction.x, grid.dots[g].direction.y));
  }
  const cv::Matx33d rotation = FitRotation(seen, meant);
  cv::Mat rvec;
  cv::Rodrigues(cv::Mat(rotation), rvec);
  made.rotation = cv::Vec3d(rvec.at<double>(0), rvec.at<double>(1), rvec.at<double>(2));

  for (size_t k = 0; k < made.planes.size(); ++k) {
    PlaneValidation& v = made.planes[k];
    const EyeDirections& model = directions[v.channel];
    double sumPixels = 0, sumArcmin = 0;
    int withPixels = 0;
    size_t d = 0;
    for (size_t g = 0; g < grid.dots.size(); ++g) {
      const int m = matches[k][g];
      if (m < 0) continue;
      ValidatedDot& dot = v.dots[d++];
      const cv::Point2d& a = directionsSeen[k][size_t(m)];
      const cv::Vec3d turned = rotation * Unit(a.x, a.y);
      const cv::Vec3d grid3 = Unit(grid.dots[g].direction.x, grid.dots[g].direction.y);
      const double angle = std::atan2(cv::norm(turned.cross(grid3)), turned.dot(grid3));
      dot.errorArcmin = angle * 180.0 / M_PI * 60.0;
      sumArcmin += dot.errorArcmin * dot.errorArcmin;
      v.maxArcmin = std::max(v.maxArcmin, dot.errorArcmin);
      cv::Point2d shown;
      if (turned[2] > 0 && model.PixelOf({turned[0] / turned[2], turned[1] / turned[2]}, dot.display, shown)) {
        dot.errorPixels = shown - dot.display;
        const double e = cv::norm(dot.errorPixels);
        sumPixels += e * e;
        v.maxPixels = std::max(v.maxPixels, e);
        ++withPixels;
      } else {
        dot.errorPixels = {NAN, NAN};
      }
    }
    v.rmsPixels = withPixels ? std::sqrt(sumPixels / withPixels) : 0.0;
    v.rmsArcmin = v.dots.empty() ? 0.0 : std::sqrt(sumArcmin / double(v.dots.size()));
  }
  result = std::move(made);
  return true;
}

std::string ValidationVerdict(const PhotoValidation& validation, std::vector<std::string>* reasons) {
  std::vector<std::string> poor, check;
  char line[200];
  for (const PlaneValidation& v : validation.planes) {
    if (v.rmsPixels > kValidationPoorRms) {
      std::snprintf(line, sizeof(line), "%s RMS %.3f px above %g px", v.name.c_str(), v.rmsPixels, kValidationPoorRms);
      poor.push_back(line);
    } else if (v.rmsPixels > kValidationGoodRms) {
      std::snprintf(line, sizeof(line), "%s RMS %.3f px above %g px", v.name.c_str(), v.rmsPixels, kValidationGoodRms);
      check.push_back(line);
    } else if (v.maxPixels > kValidationGoodMax) {
      std::snprintf(line, sizeof(line), "%s max %.3f px above %g px", v.name.c_str(), v.maxPixels, kValidationGoodMax);
      check.push_back(line);
    }
    if (v.SeenShare() < kValidationMinSeenShare) {
      std::snprintf(line, sizeof(line), "%s: only %.0f %% of the grid seen", v.name.c_str(), 100.0 * v.SeenShare());
      check.push_back(line);
    }
  }
  if (reasons) {
    // The worst first.
    reasons->insert(reasons->end(), poor.begin(), poor.end());
    reasons->insert(reasons->end(), check.begin(), check.end());
  }
  return !poor.empty() ? "POOR" : !check.empty() ? "CHECK" : "GOOD";
}

}  // namespace tessen
