/*
 * Implements the non-template entry points that image_sampling.h declares: reading one pixel of a
 * 3- or 4-channel, 8- or 16-bit image into a cv::Scalar, and type-checked wrappers around the
 * header's bilinear sampler and Newton inversion. Each refusal goes through cv::error with fixed
 * expression text, function name, source name and number, which the tests compare field by field.
 */
#include "predistort/image_sampling.h"

#include <cmath>

namespace tessen {

namespace {

// The assertion errors carry the utilities' historical source name and line numbers, which
// callers and logs identify them by.
constexpr const char* kSourceName = "tessen_utils";

template <typename T>
cv::Scalar ReadPixel(const cv::Mat& img, int x, int y) {
  // p is the pixel's first channel; every channel is widened to double, and the Scalar slots past
  // channels() stay 0, so a 3-channel pixel gives 0 as its fourth value.
  const T* p = img.ptr<T>(y) + size_t(x) * img.channels();
  cv::Scalar s(0, 0, 0, 0);
  for (int c = 0; c < img.channels(); ++c) s[c] = double(p[c]);
  return s;
}

}  // namespace

cv::Scalar GetScalarColorAt(const cv::Mat& img, int x, int y) {
  // The position test precedes the type checks, so reading outside an image of any type gives
  // zeros without raising.
  if (img.empty() || x < 0 || y < 0 || x >= img.cols || y >= img.rows) return cv::Scalar(0, 0, 0, 0);
  if (!(img.channels() == 3 || img.channels() == 4))
    cv::error(cv::Error::StsAssert, "img.channels() == 3 || img.channels() == 4", "GetScalarColorAt", kSourceName,
              37);
  if (!(img.depth() == CV_8U || img.depth() == CV_16U))
    cv::error(cv::Error::StsAssert, "img.depth() == CV_8U || img.depth() == CV_16U", "GetScalarColorAt",
              kSourceName, 38);
  return img.depth() == CV_8U ? ReadPixel<uint8_t>(img, x, y) : ReadPixel<uint16_t>(img, x, y);
}

cv::Vec2f bilinearVec2Sample(const cv::Mat& m, float x, float y) {
  if (!(m.type() == CV_32FC2))
    cv::error(cv::Error::StsAssert, "m.type() == CV_32FC2", "bilinearVec2Sample", kSourceName, 76);
  return bilinearVec2SampleUnchecked(m, x, y);
}

bool invertMapPoint(const cv::Mat& m, cv::Vec2f target, cv::Vec2f initial, cv::Vec2f& out, int maxIterations,
                    float tolerance) {
  // The lambda goes through the checked sampler, so each sample in the search repeats the type
  // check; the search bounds come from m.cols and m.rows.
  return InvertMapPointWith([&m](float x, float y) { return bilinearVec2Sample(m, x, y); }, m.cols, m.rows, target,
                            initial, out, maxIterations, tolerance);
}

}  // namespace tessen
