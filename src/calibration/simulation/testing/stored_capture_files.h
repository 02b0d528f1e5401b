// Capture sets written for tests that make many of them: the files WriteChannelCaptures writes,
// the same pixels under the same names, as PNG without compression. The extraction decodes them
// to the same images; encoding them costs a fraction of compressing them, and decoding less
// than inflating them.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <string>
#include <vector>

#include "base/path.h"
#include "calibration/simulation/capture_simulator.h"

namespace tessen {

// One channel's captures, in the order of ChannelCaptureNames, into `folder` (made already, e.g.
// by WriteCapturePattern). False when a file can't be written.
inline bool WriteStoredChannelCaptures(const std::string& folder, int channel, int dotCount,
                                       const std::vector<cv::Mat>& captures) {
  const std::vector<std::string> names = ChannelCaptureNames(channel, dotCount);
  if (captures.size() < names.size()) return false;
  std::vector<char> written(names.size(), 0);
  cv::parallel_for_(cv::Range(0, static_cast<int>(names.size())), [&](const cv::Range& range) {
    for (int k = range.start; k < range.end; ++k) {
      const size_t i = static_cast<size_t>(k);
      written[i] = cv::imwrite(JoinPath(folder, names[i]), captures[i], {cv::IMWRITE_PNG_COMPRESSION, 0});
    }
  });
  for (const char w : written) {
    if (!w) return false;
  }
  return true;
}

}  // namespace tessen
