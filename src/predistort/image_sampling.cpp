#include "predistort/image_sampling.h"

#include <cmath>

namespace tessen {

namespace {

// The assertion errors carry the utilities' historical source name and line numbers, which
// callers and logs identify them by.
constexpr const char* kSourceName = "tessen_utils";

template <typename T>
cv::Scalar ReadPixel(const cv::Mat& img, int x, int y) {
  const T* p = img.ptr<T>(y) + size_t(x) * img.channels();
  cv::Scalar s(0, 0, 0, 0);
  for (int c = 0; c < img.channels(); ++c) s[c] = double(p[c]);
  return s;
}

}  // namespace

cv::Scalar GetScalarColorAt(const cv::Mat& img, int x, int y) {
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
  float x = initial[0], y = initial[1];
  if (maxIterations <= 0) {
    out = cv::Vec2f(x, y);
    return false;
  }
  const float cols = float(m.cols), rows = float(m.rows);
  for (int iteration = 0;; ++iteration) {
    const cv::Vec2f s = bilinearVec2Sample(m, x, y);
    const float ex = s[0] - target[0], ey = s[1] - target[1];
    if (std::sqrt(ex * ex + ey * ey) < tolerance) {
      out = cv::Vec2f(x, y);
      return true;
    }
    const cv::Vec2f right = bilinearVec2Sample(m, x + 1, y), left = bilinearVec2Sample(m, x - 1, y);
    const cv::Vec2f down = bilinearVec2Sample(m, x, y + 1), up = bilinearVec2Sample(m, x, y - 1);
    const float a = (right[0] - left[0]) * 0.5f, c = (right[1] - left[1]) * 0.5f;
    const float b = (down[0] - up[0]) * 0.5f, d = (down[1] - up[1]) * 0.5f;
    const float det = d * a - c * b;
    float stepX = 0, stepY = 0;
    if (det != 0) {
      const float inv = 1.0f / det;
      stepX = (ex * d - ey * b) * inv;
      stepY = (ey * a - ex * c) * inv;
    }
    x -= stepX;
    y -= stepY;
    if (x < -1 || x > cols || y < -1 || y > rows) {
      out = cv::Vec2f(x, y);
      return false;
    }
    if (iteration + 1 >= maxIterations) {
      out = cv::Vec2f(x, y);
      return false;
    }
  }
}

}  // namespace tessen
