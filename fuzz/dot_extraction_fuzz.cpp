// Dot extraction and ID decoding from a channel's photographs: any pixels must give dot lists
// and IDs, or a refusal, never a crash. The input is a tiny capture set:
//   byte 0  side s = 8 + byte % 57 (square images, 8..64 pixels)
//   byte 1  image count n = 2 + byte % 5 (the all-dots capture and 1..5 bit captures)
//   then    n prepared 8-bit images of s x s pixels, row by row (missing bytes are 0).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "calibration/capture/dot_decoding.h"
#include "calibration/capture/dot_extraction.h"
#include "fuzz_support.h"

using namespace tessen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int side = 8 + data[0] % 57;
  const int count = 2 + data[1] % 5;
  const uint8_t* pixels = data + 2;
  size_t remaining = size - 2;

  std::vector<cv::Mat> images;
  for (int i = 0; i < count; ++i) {
    cv::Mat image = cv::Mat::zeros(side, side, CV_8UC1);
    const size_t bytes = std::min(remaining, static_cast<size_t>(side) * side);
    if (bytes) std::memcpy(image.data, pixels, bytes);
    pixels += bytes;
    remaining -= bytes;
    images.push_back(image);
  }

  std::vector<DotList> dotLists;
  std::string error;
  if (!ExtractImageDots(images, dotLists, nullptr, &error)) return 0;
  if (dotLists.size() != images.size()) fuzz::Fail("dot extraction gave a list count other than the image count");
  const std::vector<int32_t> ids = DecodeDotIds(dotLists);
  if (ids.size() != dotLists[0].size()) fuzz::Fail("decoding gave a word count other than the base dot count");
  return 0;
}
