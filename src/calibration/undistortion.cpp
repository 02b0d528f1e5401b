/*
 * Builds fixed-point remap tables in which each output pixel holds the distorted source pixel that
 * the camera's model places it at, to 1/32 pixel. undistort_have_setup then samples the source
 * through those tables bilinearly, with zero outside the image.
 */
#include "calibration/undistortion.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "distortion/poly_distorter.h"

void undistort_setup(const CameraIntrinsics& camera, int width, int height, cv::Mat& map1, cv::Mat& map2) {
  if (width != camera.undist_width || height != camera.undist_height) {
    char message[256];
    std::snprintf(message, sizeof message,
                  "WARNING: undistort_setup width=%d height=%d doesn't match calibration w=%d h=%d.\n", width,
                  height, camera.undist_width, camera.undist_height);
    std::fputs(message, stderr);
  }
  // Re-centres the principal point when the requested size differs from the calibrated undistorted
  // size: undist_width 2000, width 1920 and center_x 1000 give cx = 960.
  const double cx = camera.center_x - (camera.undist_width - width) * 0.5;
  const double cy = camera.center_y - (camera.undist_height - height) * 0.5;
  // The source principal point is shifted by half the difference between the undistorted and the
  // camera image sizes.
  const double cxc = camera.center_x - (camera.undist_width - camera.width) * 0.5;
  const double cyc = camera.center_y - (camera.undist_height - camera.height) * 0.5;

  map1.create(height, width, CV_16SC2);
  map2.create(height, width, CV_16UC1);
  for (int v = 0; v < height; ++v) {
    int16_t* whole = map1.ptr<int16_t>(v);
    uint16_t* fraction = map2.ptr<uint16_t>(v);
    for (int u = 0; u < width; ++u) {
      double x = (u - cx) / camera.focal_x;
      double y = (v - cy) / camera.focal_y;
      ApplyDistortion(camera.distort, x, y);
      const double sx = x * camera.focal_x + cxc;
      const double sy = y * camera.focal_y + cyc;
      // 1/32 pixel, the product rounded in single precision.
      const int X = static_cast<int>(std::lrint(static_cast<float>(sx) * 32.0f));
      const int Y = static_cast<int>(std::lrint(static_cast<float>(sy) * 32.0f));
      // The shift floors, so negative coordinates stay consistent: sx = 10.25 gives X = 328, whole
      // part 10, fraction 8.
      whole[2 * u] = cv::saturate_cast<int16_t>(X >> 5);
      whole[2 * u + 1] = cv::saturate_cast<int16_t>(Y >> 5);
      // The interpolation-table index is the y fraction times 32 plus the x fraction, the layout
      // cv::remap reads from a CV_16UC1 second map.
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
}  // namespace cv2
