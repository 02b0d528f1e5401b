#include "calibration/capture/dot_bit_reading.h"

#include <algorithm>
#include <cmath>

#include "calibration/capture/dot_decoding.h"
#include "calibration/capture/extraction_warning.h"

namespace tessen {

namespace {

double Median(std::vector<double> v) {
  const auto middle = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), middle, v.end());
  return *middle;
}

// Bit word of one dot, or kNoDotId when its lit and unlit values are not told apart.
int32_t ReadWord(float allDots, const std::vector<std::vector<float>>& bits, size_t dot, double noiseSigma,
                 double& unlitLevel) {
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
  if (!(lit - unlit >= kMinBitContrastSigmas * noiseSigma)) return kNoDotId;
  int32_t word = 0;
  for (size_t b = 0; b < bits.size(); ++b) {
    if (bits[b][dot] > threshold) word |= int32_t{1} << b;
  }
  return word;
}

}  // namespace

std::vector<float> SampleAtDots(const cv::Mat& image, const DotList& dots, const cv::Point2d& shift) {
  std::vector<float> values(dots.size(), 0.0f);
  for (size_t i = 0; i < dots.size(); ++i) {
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

cv::Point2d CaptureShift(const DotList& baseDots, const DotList& bitDots) {
  const BaseDotGrid grid(baseDots);
  std::vector<size_t> candidates;
  std::vector<double> dx, dy;
  for (const cv::Point2d& q : bitDots) {
    candidates.clear();
    grid.Candidates(q, candidates);
    double best = kDotMatchRadius * kDotMatchRadius;
    cv::Point2d nearest;
    bool found = false;
    for (size_t i : candidates) {
      const cv::Point2d d = q - baseDots[i];
      if (d.dot(d) < best) {
        best = d.dot(d);
        nearest = d;
        found = true;
      }
    }
    if (found) {
      dx.push_back(nearest.x);
      dy.push_back(nearest.y);
    }
  }
  if (dx.size() < static_cast<size_t>(kMinShiftPairs)) return {};
  return {Median(dx), Median(dy)};
}

std::vector<int32_t> ReadDotIds(const DotList& baseDots, const std::vector<float>& allDots,
                                const std::vector<std::vector<float>>& bits, double noiseSigma,
                                std::vector<double>& unlitLevels, ExtractionCounts* counts) {
  std::vector<int32_t> words(baseDots.size(), kNoDotId);
  unlitLevels.assign(baseDots.size(), NAN);
  const int bitCount = static_cast<int>(bits.size());
  if (bitCount < 1 || bitCount > 16) return words;
  for (size_t i = 0; i < baseDots.size(); ++i) {
    words[i] = ReadWord(allDots[i], bits, i, noiseSigma, unlitLevels[i]);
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
