// The image library's thread count for a run's own workers, put back however the run ends: a
// run that spreads frames over its workers keeps OpenCV from spreading each frame again.
#pragma once

#include <opencv2/core/utility.hpp>

namespace tessen {

class LibraryThreads {
 public:
  explicit LibraryThreads(int threads) : saved_(cv::getNumThreads()) { cv::setNumThreads(threads); }
  ~LibraryThreads() { cv::setNumThreads(saved_); }
  LibraryThreads(const LibraryThreads&) = delete;
  LibraryThreads& operator=(const LibraryThreads&) = delete;

 private:
  const int saved_;
};

}  // namespace tessen
