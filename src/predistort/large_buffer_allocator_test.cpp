#include "predistort/large_buffer_allocator.h"

#include <gtest/gtest.h>

namespace tessen {
namespace {

cv::Mat Large(int rows, int cols) {
  cv::Mat m;
  m.allocator = LargeBufferAllocator();
  m.create(rows, cols, CV_8UC3);
  return m;
}

// Frames of one size read one after another reuse one buffer; other sizes get their own.
TEST(LargeBufferAllocator, AReleasedBufferServesTheNextOfItsSize) {
  cv::Mat first = Large(1080, 1920);
  first.setTo(cv::Scalar(1, 2, 3));
  const uchar* where = first.data;
  first.release();
  cv::Mat second = Large(1080, 1920);
  EXPECT_EQ(second.data, where);
  cv::Mat other = Large(1081, 1920);
  EXPECT_NE(other.data, where);
  // Each buffer is whole and usable.
  second.setTo(cv::Scalar(4, 5, 6));
  other.setTo(cv::Scalar(7, 8, 9));
  EXPECT_EQ(second.at<cv::Vec3b>(1079, 1919), cv::Vec3b(4, 5, 6));
  EXPECT_EQ(other.at<cv::Vec3b>(1080, 1919), cv::Vec3b(7, 8, 9));
}

}  // namespace
}  // namespace tessen
