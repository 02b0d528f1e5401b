#include "calibration/camera/undistortion.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "distortion/poly_distorter.h"

namespace tessen {

namespace {

// A source position far outside every image: cv::remap's constant border gives 0 there.
constexpr int kOutside = -32768 * 32;

// round-to-nearest(float(s) * 32), the product in single precision: the source position in
// 1/32 pixel. A position that is not a number, or whose whole part would not fit the 16 bits
// of map 1, becomes kOutside instead of going through a conversion that cannot hold it.
int FixedPoint(double s) {
  const float scaled = static_cast<float>(s) * 32.0f;
  if (!(std::fabs(scaled) < 1e9f)) return kOutside;
  const long fixed = std::lrint(scaled);
  if (fixed < INT16_MIN * 32L || fixed > INT16_MAX * 32L + 31) return kOutside;
  return static_cast<int>(fixed);
}

}  // namespace

void CameraImagePrincipalPoint(const CameraIntrinsics& camera, double& x, double& y) {
  // Differences in double: no size a record holds can overflow them.
  x = camera.center_x - (static_cast<double>(camera.undist_width) - camera.width) * 0.5;
  y = camera.center_y - (static_cast<double>(camera.undist_height) - camera.height) * 0.5;
}

cv::Point2d UndistortedToCameraImage(const CameraIntrinsics& camera, const cv::Point2d& undistorted) {
  double cxc = 0.0, cyc = 0.0;
  CameraImagePrincipalPoint(camera, cxc, cyc);
  double x = (undistorted.x - camera.center_x) / camera.focal_x;
  double y = (undistorted.y - camera.center_y) / camera.focal_y;
  ApplyDistortion(camera.distort, x, y);
  return {x * camera.focal_x + cxc, y * camera.focal_y + cyc};
}

void undistort_setup(const CameraIntrinsics& camera, int width, int height, cv::Mat& map1, cv::Mat& map2) {
  if (width != camera.undist_width || height != camera.undist_height) {
    char message[256];
    std::snprintf(message, sizeof message,
                  "WARNING: undistort_setup width=%d height=%d doesn't match calibration w=%d h=%d.\n", width,
                  height, camera.undist_width, camera.undist_height);
    std::fputs(message, stderr);
  }
  // The principal point of the requested image, and of the camera image.
  const double cx = camera.center_x - (static_cast<double>(camera.undist_width) - width) * 0.5;
  const double cy = camera.center_y - (static_cast<double>(camera.undist_height) - height) * 0.5;
  double cxc = 0.0, cyc = 0.0;
  CameraImagePrincipalPoint(camera, cxc, cyc);

  if (width <= 0 || height <= 0) {
    map1.release();
    map2.release();
    return;
  }
  map1.create(height, width, CV_16SC2);
  map2.create(height, width, CV_16UC1);
  for (int v = 0; v < height; ++v) {
    int16_t* whole = map1.ptr<int16_t>(v);
    uint16_t* fraction = map2.ptr<uint16_t>(v);
    for (int u = 0; u < width; ++u) {
      double x = (u - cx) / camera.focal_x;
      double y = (v - cy) / camera.focal_y;
      ApplyDistortion(camera.distort, x, y);
      int X = FixedPoint(x * camera.focal_x + cxc);
      int Y = FixedPoint(y * camera.focal_y + cyc);
      // One coordinate outside puts the whole pixel outside.
      if (X == kOutside || Y == kOutside) X = Y = kOutside;
      whole[2 * u] = static_cast<int16_t>(X >> 5);
      whole[2 * u + 1] = static_cast<int16_t>(Y >> 5);
      fraction[u] = static_cast<uint16_t>(((Y & 31) << 5) + (X & 31));
    }
  }
}

namespace cv2 {
cv::Mat undistort_have_setup(const cv::Mat& src, const cv::Mat& map1, const cv::Mat& map2) {
  cv::Mat dst(map1.size(), src.type());
  if (dst.data == src.data) {
    cv::error(cv::Error::StsAssert, "dst.data != src.data", "cv2::undistort_have_setup", __FILE__, __LINE__);
  }
  cv::remap(src, dst, map1, map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
  return dst;
}

void undistort_around(const cv::Mat& src, const cv::Mat& map1, const cv::Mat& map2,
                      const std::vector<cv::Point2d>& points, int halfSide, cv::Mat& dst) {
  if (dst.size() != map1.size() || dst.type() != src.type()) dst = cv::Mat::zeros(map1.size(), src.type());
  if (dst.data == src.data) {
    cv::error(cv::Error::StsAssert, "dst.data != src.data", "cv2::undistort_around", __FILE__, __LINE__);
  }
  // The squares' rows as runs of pixels; their maps gathered into one row, remapped at once and
  // put back. A pixel of two squares is remapped twice, to the same value.
  struct Run {
    int y, x0, x1;
  };
  std::vector<Run> runs;
  size_t count = 0;
  const double last[2] = {double(dst.cols - 1), double(dst.rows - 1)};
  for (const cv::Point2d& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    const double fx = std::floor(p.x), fy = std::floor(p.y);
    const double x0 = std::max(0.0, fx - halfSide), x1 = std::min(last[0], fx + halfSide);
    const double y0 = std::max(0.0, fy - halfSide), y1 = std::min(last[1], fy + halfSide);
    if (x0 > x1 || y0 > y1) continue;
    for (int y = int(y0); y <= int(y1); ++y) {
      runs.push_back({y, int(x0), int(x1)});
      count += size_t(x1 - x0) + 1;
    }
  }
  if (count == 0) return;
  // Rows of kGatherWidth (cv::remap takes fewer than 32767 columns); the last one's tail is
  // remapped from wherever its zeroed maps point, and not read.
  constexpr int kGatherWidth = 4096;
  const int gatherRows = int((count + kGatherWidth - 1) / kGatherWidth);
  cv::Mat whole = cv::Mat::zeros(gatherRows, kGatherWidth, map1.type());
  cv::Mat fraction = cv::Mat::zeros(gatherRows, kGatherWidth, map2.type()), values;
  const size_t wholeSize = map1.elemSize(), fractionSize = map2.elemSize(), valueSize = dst.elemSize();
  size_t at = 0;
  for (const Run& r : runs) {
    const size_t n = size_t(r.x1 - r.x0) + 1;
    std::memcpy(whole.data + at * wholeSize, map1.ptr(r.y) + size_t(r.x0) * wholeSize, n * wholeSize);
    std::memcpy(fraction.data + at * fractionSize, map2.ptr(r.y) + size_t(r.x0) * fractionSize, n * fractionSize);
    at += n;
  }
  cv::remap(src, values, whole, fraction, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
  at = 0;
  for (const Run& r : runs) {
    const size_t n = size_t(r.x1 - r.x0) + 1;
    std::memcpy(dst.ptr(r.y) + size_t(r.x0) * valueSize, values.data + at * valueSize, n * valueSize);
    at += n;
  }
}
}  // namespace cv2

}  // namespace tessen
