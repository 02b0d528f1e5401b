// Undistortion of camera images: fixed-point maps and their remap.
#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <vector>

#include "distortion/camera_intrinsics.h"

namespace tessen {

// The principal point in camera-image coordinates: the camera image is centred on the
// undistorted one, so center - (undist size - size) / 2, the halves in double.
void CameraImagePrincipalPoint(const CameraIntrinsics& camera, double& x, double& y);

// The camera-image position of a point of the undistorted image (undist_width x undist_height),
// as the maps below place it, in double precision.
cv::Point2d UndistortedToCameraImage(const CameraIntrinsics& camera, const cv::Point2d& undistorted);

// The two fixed-point maps (5 fractional bits) of a width x height undistorted image, in the
// form cv::remap takes: map1 CV_16SC2 (integer source column and row), map2 CV_16UC1
// ((row fraction << 5) | column fraction). A size other than the camera's undistorted size
// prints "WARNING: undistort_setup width=%d height=%d doesn't match calibration w=%d h=%d.\n"
// on standard error and goes on. For every pixel (u, v):
//   (x, y) = ((u - cx') / focal_x, (v - cy') / focal_y), cx' = center_x - (undist_width - width) / 2
//   (sx, sy) = distort(x, y) * focal + camera-image principal point
//   X = round(float(sx) * 32), map1 = (X >> 5, Y >> 5), map2 = ((Y & 31) << 5) | (X & 31)
// A source position that is not a number or lies beyond the 16-bit range is put far outside
// the image, so it remaps to 0. A width or height below 1 gives empty maps.
void undistort_setup(const CameraIntrinsics& camera, int width, int height, cv::Mat& map1, cv::Mat& map2);

namespace cv2 {
// Bilinear remap of `src` through the maps; pixels from outside the camera image are 0.
// `src` must not share pixel data with the result's storage (cv::Exception -215 otherwise).
cv::Mat undistort_have_setup(const cv::Mat& src, const cv::Mat& map1, const cv::Mat& map2);

// undistort_have_setup only where it will be read: in the squares of pixels floor(x) - halfSide
// .. floor(x) + halfSide, floor(y) - halfSide .. floor(y) + halfSide around each point (x, y)
// of the undistorted image, clipped to it. Every pixel there is undistort_have_setup's, bit for
// bit (the same cv::remap, on those pixels alone). `dst` is reused when it has the maps' size
// and `src`'s type, and its other pixels are left as they were; otherwise it is made anew with
// 0 there. Points that are not finite add nothing.
void undistort_around(const cv::Mat& src, const cv::Mat& map1, const cv::Mat& map2,
                      const std::vector<cv::Point2d>& points, int halfSide, cv::Mat& dst);
}  // namespace cv2

}  // namespace tessen
