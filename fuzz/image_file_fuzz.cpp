// Image files as the program reads them (frames, captures, photographs): any bytes must decode
// or be refused, never crash or run away; what decodes keeps to the size limit and has the size
// its header states; reading into a kept image gives the same pixels as a fresh read, also when
// the kept image held another.
#include <cstddef>
#include <cstdint>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "base/image_file.h"
#include "fuzz_support.h"

using namespace tessen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchFile file("frame.png");
  file.Write(data, size);
  constexpr int kMaxSide = 512;  // small, so that a fuzzed header cannot make a huge decode

  std::string problem;
  const cv::Mat fresh = ReadImageFile(file.path(), cv::IMREAD_UNCHANGED, kMaxSide, &problem);
  if (!fresh.empty() && (fresh.cols > kMaxSide || fresh.rows > kMaxSide)) {
    fuzz::Fail("an image beyond the size limit was decoded");
  }
  // A worker's kept image from an earlier frame: a small one of a common type.
  static cv::Mat kept(3, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  std::string problemInto;
  const bool read = ReadImageFileInto(file.path(), cv::IMREAD_UNCHANGED, kMaxSide, kept, &problemInto);
  if (read != !fresh.empty() || problemInto != problem) fuzz::Fail("reading into a kept image decides otherwise");
  if (read && (kept.size() != fresh.size() || kept.type() != fresh.type() ||
               cv::norm(kept, fresh, cv::NORM_INF) != 0.0)) {
    fuzz::Fail("reading into a kept image gives other pixels");
  }
  if (!read && !kept.empty()) fuzz::Fail("a refused read left an image behind");
  // Only a file whose header size was read is decoded, and it decodes at that size (either way
  // round: a JPEG's orientation may turn it). A decoder reading another size than the header's
  // would be one the size limit does not hold back.
  int width = 0, height = 0;
  const bool stated = ReadImageFileSize(file.path(), width, height);
  if (read && !stated) fuzz::Fail("an image was decoded without its size read from the header");
  if (read && fresh.size() != cv::Size(width, height) && fresh.size() != cv::Size(height, width)) {
    fuzz::Fail("an image decoded at another size than its header states");
  }
  if (kept.empty()) kept = cv::Mat(3, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  return 0;
}
