#include "calibration/capture/dot_bit_reading.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>

#include "calibration/camera/undistortion.h"
#include "calibration/capture/dot_decoding.h"
#include "calibration/capture/extraction_warning.h"

namespace tessen {

namespace {

// Pairs whose residual from the rigid fit is beyond this many times the median residual are left
// out of the next fit (for residuals of Gaussian centroid noise, about 3.5 sigma).
constexpr double kResidualSpreads = 3.0;

cv::Point2d Apply(const cv::Matx23d& m, const cv::Point2d& p) {
  return {m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2), m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)};
}

// Bit word of one dot, or kNoDotId when its lit and unlit values are not told apart.
int32_t ReadWord(float allDots, const std::vector<std::vector<float>>& bits, size_t dot, double noiseSigma,
                 double minContrastSigmas, double& unlitLevel) {
  double low = allDots;
  for (const std::vector<float>& b : bits) low = std::min<double>(low, b[dot]);
  double threshold = 0.5 * (allDots + low);
  double lit = 0, unlit = 0;
  for (int round = 0; round < 8; ++round) {
    double litSum = allDots, unlitSum = 0;
    int litCount = 1, unlitCount = 0;
    for (const std::vector<float>& b : bits) {
      if (b[dot] > threshold) {
        litSum += b[dot];
        ++litCount;
      } else {
        unlitSum += b[dot];
        ++unlitCount;
      }
    }
    if (unlitCount == 0) return kNoDotId;
    lit = litSum / litCount;
    unlit = unlitSum / unlitCount;
    const double next = 0.5 * (lit + unlit);
    if (next == threshold) break;
    threshold = next;
  }
  unlitLevel = unlit;
  if (!(lit - unlit >= minContrastSigmas * noiseSigma)) return kNoDotId;
  int32_t word = 0;
  for (size_t b = 0; b < bits.size(); ++b) {
    if (bits[b][dot] > threshold) word |= int32_t{1} << b;
  }
  return word;
}

// The rotation and translation that take the kept `from` points onto their `to` points with the
// least squared distances (the closed form for two dimensions); false with fewer than 2.
bool FitRigid(const std::vector<cv::Point2d>& from, const std::vector<cv::Point2d>& to, const std::vector<char>& kept,
              cv::Matx23d& rigid, int& count) {
  cv::Point2d meanFrom, meanTo;
  count = 0;
  for (size_t i = 0; i < from.size(); ++i) {
    if (!kept[i]) continue;
    meanFrom += from[i];
    meanTo += to[i];
    ++count;
  }
  if (count < 2) return false;
  meanFrom /= count;
  meanTo /= count;
  double a = 0, b = 0;
  for (size_t i = 0; i < from.size(); ++i) {
    if (!kept[i]) continue;
    const cv::Point2d p = from[i] - meanFrom, q = to[i] - meanTo;
    a += p.x * q.x + p.y * q.y;
    b += p.x * q.y - p.y * q.x;
  }
  const double angle = std::atan2(b, a), c = std::cos(angle), s = std::sin(angle);
  const cv::Point2d t = meanTo - cv::Point2d(c * meanFrom.x - s * meanFrom.y, s * meanFrom.x + c * meanFrom.y);
  rigid = cv::Matx23d(c, -s, t.x, s, c, t.y);
  return std::isfinite(angle) && std::isfinite(t.x) && std::isfinite(t.y);
}

}  // namespace

std::vector<float> SampleAtDots(const cv::Mat& image, const DotList& dots, const std::vector<cv::Point2d>& shifts) {
  std::vector<float> values(dots.size(), 0.0f);
  for (size_t i = 0; i < dots.size(); ++i) {
    const cv::Point2d shift = i < shifts.size() ? shifts[i] : cv::Point2d();
    const double x = dots[i].x + shift.x, y = dots[i].y + shift.y;
    if (!(x >= 0 && y >= 0 && x <= image.cols - 1 && y <= image.rows - 1)) continue;
    const int x0 = std::min(static_cast<int>(x), image.cols - 2 < 0 ? 0 : image.cols - 2);
    const int y0 = std::min(static_cast<int>(y), image.rows - 2 < 0 ? 0 : image.rows - 2);
    const int x1 = std::min(x0 + 1, image.cols - 1), y1 = std::min(y0 + 1, image.rows - 1);
    const double fx = x - x0, fy = y - y0;
    const float* r0 = image.ptr<float>(y0);
    const float* r1 = image.ptr<float>(y1);
    values[i] = static_cast<float>((1 - fy) * ((1 - fx) * r0[x0] + fx * r0[x1]) + fy * ((1 - fx) * r1[x0] + fx * r1[x1]));
  }
  return values;
}

CaptureMotion MeasureCaptureMotion(const DotList& baseDots, const DotList& bitDots, const CameraIntrinsics& camera,
                                   const ExtractionSettings& settings) {
  const double radius = settings.dotMatchRadius;
  const BaseDotGrid grid(baseDots, radius);
  std::vector<size_t> candidates;
  std::vector<cv::Point2d> from, to;
  for (const cv::Point2d& q : bitDots) {
    candidates.clear();
    grid.Candidates(q, candidates);
    double best = radius * radius;
    size_t nearest = baseDots.size();
    for (size_t i : candidates) {
      const cv::Point2d d = q - baseDots[i];
      if (d.dot(d) < best) {
        best = d.dot(d);
        nearest = i;
      }
    }
    if (nearest == baseDots.size()) continue;
    // The camera moved the photograph on the sensor: compared there, a shake is one motion.
    const cv::Point2d p = UndistortedToCameraImage(camera, baseDots[nearest]);
    const cv::Point2d m = UndistortedToCameraImage(camera, q);
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(m.x) || !std::isfinite(m.y)) continue;
    from.push_back(p);
    to.push_back(m);
  }
  CaptureMotion motion;
  if (from.size() < static_cast<size_t>(kMinShiftPairs)) return motion;
  // RANSAC finds the pairs that agree on one motion; a rigid motion is then fitted to them by
  // least squares, the pairs far out in the spread of their residuals left out.
  std::vector<uchar> inliers;
  cv::Mat start;
  try {
    start = cv::estimateAffinePartial2D(from, to, inliers, cv::RANSAC, settings.motionInlierDistance, 2000, 0.999, 0);
  } catch (const cv::Exception&) {
    return motion;
  }
  if (start.empty()) return motion;
  std::vector<char> kept(inliers.begin(), inliers.end());
  cv::Matx23d rigid;
  int count = 0;
  for (int round = 0; round < 3; ++round) {
    if (!FitRigid(from, to, kept, rigid, count) || count < kMinShiftPairs) return motion;
    std::vector<double> residuals;
    for (size_t i = 0; i < from.size(); ++i) {
      if (kept[i]) residuals.push_back(cv::norm(Apply(rigid, from[i]) - to[i]));
    }
    std::nth_element(residuals.begin(), residuals.begin() + residuals.size() / 2, residuals.end());
    const double limit = std::clamp(kResidualSpreads * residuals[residuals.size() / 2], 1e-3, settings.motionInlierDistance);
    for (size_t i = 0; i < from.size(); ++i) kept[i] = cv::norm(Apply(rigid, from[i]) - to[i]) <= limit;
  }
  if (!FitRigid(from, to, kept, rigid, count) || count < kMinShiftPairs) return motion;
  // The motion of the image's middle: a shake moves every dot about as far.
  const cv::Point2d middle(0.5 * camera.width, 0.5 * camera.height);
  const cv::Point2d moved = Apply(rigid, middle) - middle;
  if (!(std::hypot(moved.x, moved.y) <= radius)) return motion;
  motion.rigid = rigid;
  motion.pairs = count;
  return motion;
}

std::vector<cv::Point2d> DotShifts(const DotList& baseDots, const CaptureMotion& motion,
                                   const CameraIntrinsics& camera) {
  std::vector<cv::Point2d> shifts(baseDots.size());
  if (motion.pairs == 0) return shifts;
  // The undistorted point u' whose camera-image position D(u') is the moved D(u): Newton's
  // steps from u with D's Jacobian at u (a shake moves a dot a few pixels at most, over which
  // the Jacobian hardly changes).
  constexpr double h = 0.5;
  for (size_t i = 0; i < baseDots.size(); ++i) {
    const cv::Point2d u = baseDots[i];
    const cv::Point2d d = UndistortedToCameraImage(camera, u);
    const cv::Point2d target = Apply(motion.rigid, d);
    const cv::Point2d dx = (UndistortedToCameraImage(camera, u + cv::Point2d(h, 0)) -
                            UndistortedToCameraImage(camera, u - cv::Point2d(h, 0))) / (2 * h);
    const cv::Point2d dy = (UndistortedToCameraImage(camera, u + cv::Point2d(0, h)) -
                            UndistortedToCameraImage(camera, u - cv::Point2d(0, h))) / (2 * h);
    const double det = dx.x * dy.y - dy.x * dx.y;
    // Where the camera's model does not turn back, the motion as it is in the camera image.
    if (!(std::fabs(det) > 1e-6) || !std::isfinite(det)) {
      shifts[i] = std::isfinite(target.x) && std::isfinite(target.y) ? target - d : cv::Point2d();
      continue;
    }
    cv::Point2d moved = u;
    for (int step = 0; step < 3; ++step) {
      const cv::Point2d e = target - UndistortedToCameraImage(camera, moved);
      moved += cv::Point2d((dy.y * e.x - dy.x * e.y) / det, (dx.x * e.y - dx.y * e.x) / det);
    }
    shifts[i] = std::isfinite(moved.x) && std::isfinite(moved.y) ? moved - u : cv::Point2d();
  }
  return shifts;
}

std::vector<int32_t> ReadDotIds(const DotList& baseDots, const std::vector<float>& allDots,
                                const std::vector<std::vector<float>>& bits, double noiseSigma,
                                std::vector<double>& unlitLevels, ExtractionCounts* counts,
                                double minContrastSigmas) {
  std::vector<int32_t> words(baseDots.size(), kNoDotId);
  unlitLevels.assign(baseDots.size(), NAN);
  const int bitCount = static_cast<int>(bits.size());
  if (bitCount < 1 || bitCount > 16) return words;
  for (size_t i = 0; i < baseDots.size(); ++i) {
    words[i] = ReadWord(allDots[i], bits, i, noiseSigma, minContrastSigmas, unlitLevels[i]);
    if (words[i] == kNoDotId) {
      WarnDroppedDot(counts, &ExtractionCounts::unclearBits, "unclear_bits",
                     "WARNING:  Dot dropped (bits unclear).  Dot %zu at ( %.2f , %.2f ).\n", i, baseDots[i].x,
                     baseDots[i].y);
    }
  }
  FinishDotIds(baseDots, bitCount, words, counts);
  return words;
}

}  // namespace tessen
