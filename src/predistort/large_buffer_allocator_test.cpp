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

// The buffers of earlier sizes give way: after frames of many sizes, the current size's buffer
// is still kept for its next frame.
TEST(LargeBufferAllocator, TheLatestSizeIsKeptAfterManyOthers) {
  for (int k = 0; k < 20; ++k) Large(1080 + k, 1920).release();  // 6 MB each, 120 MB in all
  cv::Mat latest = Large(1080 + 20, 1920);
  latest.setTo(cv::Scalar(1, 2, 3));
  latest.release();
  // A kept mapping holds what was written; a fresh one (even at the same address) is zeros.
  EXPECT_EQ(Large(1080 + 20, 1920).at<cv::Vec3b>(1099, 1919), cv::Vec3b(1, 2, 3));
}

}  // namespace
}  // namespace tessen
