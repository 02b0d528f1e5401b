// The dot placement read literally: every candidate is compared with every placed dot. Kept as
// the oracle that placeDots (which searches a grid) is checked and timed against; not used by
// the program. Prints nothing; returns the dots in placement order and the pass log.
#pragma once

#include <opencv2/core/types.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace tessen {

struct ReferencePlacement {
  std::vector<cv::Point2d> dots;
  std::string log;  // the lines placeDots prints
};

inline ReferencePlacement placeDotsByFullScan(int W, int H, int N, float m) {
  ReferencePlacement result;
  std::mt19937 genX(916724239u);
  std::mt19937 genY(214194794u);
  auto uniform = [](std::mt19937& g) {
    const double a = g();
    const double b = g();
    return (a + b * 4294967296.0) / 18446744073709551616.0;
  };
  const float wm = W - m;
  const float hm = H - m;
  double L = 0.2 * std::min(W, H);
  char line[64];
  while (static_cast<int>(result.dots.size()) < N) {
    double best = 0;
    cv::Point2d kept;
    for (int i = 0; i < 1000; ++i) {
      const double uy = uniform(genY);
      const double ux = uniform(genX);
      const double cx = std::floor(ux * (static_cast<double>(wm) - m) + m) + 0.5;
      const double cy = std::floor(uy * (static_cast<double>(hm) - m) + m) + 0.5;
      double d = DBL_MAX;
      for (const cv::Point2d& p : result.dots) {
        const double dx = cx - p.x;
        const double dy = cy - p.y;
        d = std::min(d, dx * dx + dy * dy);
      }
      if (d > best) kept = cv::Point2d(cx, cy);
      best = std::max(best, d);
    }
    if (best > L * L) {
      result.dots.push_back(kept);
      std::snprintf(line, sizeof line, "found %d points\n", static_cast<int>(result.dots.size()));
    } else {
      L *= 0.7;
      std::snprintf(line, sizeof line, "new dist limit: %lf\n", L);
    }
    result.log += line;
  }
  return result;
}

}  // namespace tessen
