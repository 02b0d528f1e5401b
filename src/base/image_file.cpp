#include "base/image_file.h"

#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "base/file_io.h"

bool WriteImageFileAtomically(const std::string& path, const cv::Mat& image) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::vector<uchar> bytes;
  try {
    if (!cv::imencode(path.substr(dot), image, bytes)) return false;
  } catch (const cv::Exception&) {
    return false;  // no encoder for this extension, or the image does not suit it
  }
  return WriteFileAtomically(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
