// Writing an image file so that it is either complete or not there at all.
#pragma once

#include <string>

#include <opencv2/core.hpp>

// Encodes `image` in the format of the path's extension and writes it with WriteFileAtomically:
// a failed encode or write leaves no partial file and keeps any previous one. False when the
// path has no extension, no encoder takes it, the image does not suit the format, or the write
// fails; the image library's errors are caught.
bool WriteImageFileAtomically(const std::string& path, const cv::Mat& image);
