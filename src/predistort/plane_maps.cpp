#include "predistort/plane_maps.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "predistort/image_sampling.h"
#include "predistort/large_buffer_allocator.h"

namespace tessen {

namespace {

// The channel-map row that row y of a destination rectangle shows: the two rectangles mapped
// onto each other corner to corner.
inline float ScanoutSourceRow(const ScanoutArea& d, const ScanoutArea& s, int y) {
  return float(s.height) * ((float(y) - float(d.y)) / float(d.height)) + float(s.y);
}

// The channel-map rows [r0, r1) that rows [y0, y1) of a plane map read: their own and, inside a
// destination rectangle, the two rows around each source row, clamped as the sampler clamps.
void RowsRead(const PlaneMapPlan& plan, int mapRows, int y0, int y1, int& r0, int& r1) {
  r0 = y0;
  r1 = y1;
  if (!plan.dst) return;
  for (int e = 0; e < 2; ++e) {
    const ScanoutArea& d = plan.dst[e];
    const int64_t a = std::max<int64_t>(y0, d.y), b = std::min<int64_t>(y1, d.y + d.height);
    if (a >= b) continue;
    // Heights are never negative, so the source row grows with y and the ends bound it.
    for (float sy : {ScanoutSourceRow(d, plan.src[e], int(a)), ScanoutSourceRow(d, plan.src[e], int(b - 1))}) {
      sy = std::min(sy, float(mapRows - 1));
      sy = sy > 0.0f ? sy : 0.0f;
      const int j = int(sy);
      r0 = std::min(r0, j);
      r1 = std::max(r1, std::min(j + 2, mapRows));
    }
  }
}

// Row y of a plane map, from the channel-map rows r0.. held in `strip`: a copy of the channel
// map's row whose elements inside an eye's destination rectangle (and that eye's half of the
// map) hold the channel map sampled at the matching point of the source rectangle. Sampling the
// strip at sy - r0 gives the same bits as sampling the whole map at sy: the subtraction of a
// whole number no larger than sy is exact, and the strip holds every row the sampler reads.
void PlaneMapRow(const cv::Mat& strip, int r0, const ScanoutArea dst[2], const ScanoutArea src[2], int y,
                 cv::Vec2f* row) {
  const int cols = strip.cols, half = cols / 2;
  const cv::Vec2f* in = strip.ptr<cv::Vec2f>(y - r0);
  std::copy(in, in + cols, row);
  for (int e = 0; e < 2; ++e) {
    const ScanoutArea& d = dst[e];
    const ScanoutArea& s = src[e];
    if (y < d.y || y >= d.y + d.height) continue;
    // Clipped to the eye's half in 64 bits: a rectangle from a file can lie anywhere, far
    // outside the int range, and only then is it safe to index the row.
    const int64_t begin = std::max<int64_t>(d.x, e == 0 ? 0 : half);
    const int64_t end = std::min<int64_t>(d.x + d.width, e == 0 ? half : cols);
    const float sy = ScanoutSourceRow(d, s, y) - float(r0);
    const float dx = float(d.x), dw = float(d.width), sw = float(s.width), sx = float(s.x);
    for (int64_t x = begin; x < end; ++x)
      row[x] = bilinearVec2SampleUnchecked(strip, sw * ((float(x) - dx) / dw) + sx, sy);
  }
}

// Rows [y0, y1) of a plane map: a view of a whole map, or computed into `out` (a view of the
// right size is filled in place); `scratch` holds channel-map rows computed on the way.
cv::Mat PlaneMapRows(const PlaneMapPlan& plan, int y0, int y1, cv::Mat& scratch, cv::Mat& out) {
  if (!plan.dst) return plan.channel.RowRange(y0, y1, out);
  int r0, r1;
  RowsRead(plan, plan.channel.rows(), y0, y1, r0, r1);
  const cv::Mat strip = plan.channel.RowRange(r0, r1, scratch);
  out.create(y1 - y0, strip.cols, CV_32FC2);
  for (int y = y0; y < y1; ++y) PlaneMapRow(strip, r0, plan.dst, plan.src, y, out.ptr<cv::Vec2f>(y - y0));
  return out;
}

constexpr int kStripRows = 32;

}  // namespace

void SplitPlanes(const cv::Mat& input, cv::Mat planes[3]) {
  if (input.channels() == 1) {
    planes[0] = planes[1] = planes[2] = input;
    return;
  }
  std::vector<cv::Mat> split;
  cv::split(input, split);
  for (int c = 0; c < 3; ++c) planes[c] = split[c];
}

// A strip's plane maps are made just before use and stay in cache. Every output pixel depends
// only on its own map element, so the strips give the same result as whole-image remaps.
void RemapPlanes(const cv::Mat planes[3], const PlaneMapPlan plans[3], cv::Size size, int interpolation,
                 const cv::Scalar& background, cv::Mat& output) {
  output.create(size, CV_MAKETYPE(planes[0].depth(), 3));
  const int rows = size.height;
  const int strips = (rows + kStripRows - 1) / kStripRows;
  cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& range) {
    cv::Mat scratch, mapRows, remapped[3];
    for (int strip = range.start; strip < range.end; ++strip) {
      const int y0 = strip * kStripRows, y1 = std::min(rows, y0 + kStripRows);
      for (int p = 0; p < 3; ++p) {
        const cv::Mat map = PlaneMapRows(plans[p], y0, y1, scratch, mapRows);
        cv::remap(planes[p], remapped[p], map, cv::noArray(), interpolation, cv::BORDER_CONSTANT,
                  cv::Scalar(background[p], 0, 0, 0));
      }
      cv::Mat rowsOut = output.rowRange(y0, y1);
      cv::merge(remapped, 3, rowsOut);
    }
  });
}

cv::Mat WholePlaneMap(const PlaneMapPlan& plan, cv::Size size) {
  if (!plan.dst && plan.channel.whole) return *plan.channel.whole;
  cv::Mat map;
  map.allocator = LargeBufferAllocator();
  map.create(size, CV_32FC2);
  const int strips = (size.height + kStripRows - 1) / kStripRows;
  cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& range) {
    cv::Mat scratch;
    for (int strip = range.start; strip < range.end; ++strip) {
      const int y0 = strip * kStripRows, y1 = std::min(size.height, y0 + kStripRows);
      cv::Mat part = map.rowRange(y0, y1);
      const cv::Mat rows = PlaneMapRows(plan, y0, y1, scratch, part);
      if (rows.data != part.data) rows.copyTo(part);
    }
  });
  return map;
}

void MakePlanePlans(const ChannelMapSource channels[3], bool chromatic, bool scan, const ScanoutRects& rects,
                    PlaneMapPlan plans[3]) {
  plans[0] = {chromatic ? channels[kBlueChannel] : channels[kGreenChannel], nullptr, nullptr};
  plans[1] = {channels[kGreenChannel], nullptr, nullptr};
  plans[2] = {chromatic ? channels[kRedChannel] : channels[kGreenChannel], nullptr, nullptr};
  if (scan) {
    plans[0].dst = rects.blueDst;
    plans[0].src = rects.blueSrc;
    plans[2].dst = rects.redDst;
    plans[2].src = rects.redSrc;
  }
}

}  // namespace tessen
