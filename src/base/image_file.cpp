#include "base/image_file.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "base/error.h"
#include "base/file_io.h"
#include "base/image_header.h"
#include "base/path.h"

namespace tessen {

namespace {

// The whole file as it is (ReadWholeFile is for text: it drops a byte-order mark and CRs).
bool ReadFileBytes(const std::string& path, std::vector<uchar>& bytes) {
  const int fd = OpenRegularFileForReading(path);
  if (fd < 0) return false;
  bytes.clear();
  uchar chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return n == 0;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

}  // namespace

bool ReadImageFileSize(const std::string& path, int& width, int& height) {
  const int fd = OpenRegularFileForReading(path);
  if (fd < 0) return false;
  const ImageHeaderSize header = ReadImageHeaderSize(fd);
  ::close(fd);
  if (header.format == ImageHeaderFormat::kNone) return false;
  width = static_cast<int>(header.width);
  height = static_cast<int>(header.height);
  return true;
}

bool HeaderStatesOtherSize(const std::string& path, int width, int height, int& statedW, int& statedH) {
  return ReadImageFileSize(path, statedW, statedH) && (statedW != width || statedH != height) &&
         (statedW != height || statedH != width);
}

namespace {

// False, with `why` a phrase for the caller's message, when a side exceeds `maxSide` (0: no limit).
bool CheckImageSize(int width, int height, int maxSide, std::string* why) {
  if (maxSide <= 0 || (width <= maxSide && height <= maxSide)) return true;
  return Fail(why, "it is %d x %d pixels; each side may be at most %d", width, height, maxSide);
}

}  // namespace

bool ReadImageFileInto(const std::string& path, int flags, int maxSide, cv::Mat& image, std::string* problem) {
  *problem = RegularFileProblem(path);
  if (!problem->empty()) {
    // A missing file, or a folder, is just an image that cannot be read; only a pipe or device
    // gets its own reason.
    if (*problem != "it is not a regular file") problem->clear();
    image.release();
    return false;
  }
  // Only a file whose size was read from its header is decoded: every decoder allocates the
  // whole picture from the size it reads before its first pixel (image_header.h).
  int width = 0, height = 0;
  if (!ReadImageFileSize(path, width, height) || !CheckImageSize(width, height, maxSide, problem)) {
    image.release();
    return false;
  }
  std::vector<uchar> bytes;
  try {
    if (!ReadFileBytes(path, bytes) || bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) {
      image.release();
    } else {
      // Decoded fresh: decoding into `image` itself would leave an earlier frame there when the
      // image library refuses the bytes, with nothing to tell. Copied into `image` when it fits.
      const cv::Mat decoded = cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8UC1, bytes.data()), flags);
      if (decoded.empty()) {
        image.release();
      } else if (decoded.size() == image.size() && decoded.type() == image.type()) {
        decoded.copyTo(image);
      } else {
        image = decoded;
      }
    }
  } catch (const cv::Exception&) {
    image.release();
  }
  if (!image.empty() && !CheckImageSize(image.cols, image.rows, maxSide, problem)) image.release();
  return !image.empty();
}

cv::Mat ReadImageFile(const std::string& path, int flags, int maxSide, std::string* problem) {
  cv::Mat image;
  ReadImageFileInto(path, flags, maxSide, image, problem);
  return image;
}

bool EncodeImageFile(const std::string& path, const cv::Mat& image, std::vector<uchar>& bytes) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  try {
    return cv::imencode(path.substr(dot), image, bytes);
  } catch (const cv::Exception&) {
    return false;  // no encoder for this extension, or the image does not suit it
  }
}

bool HasImageFileExtension(const std::string& path) {
  static const char* const kExtensions[] = {".png", ".jpg", ".jpeg", ".jpe", ".bmp", ".dib", ".tif",
                                            ".tiff", ".webp", ".jp2", ".pbm", ".pgm", ".ppm", ".pxm",
                                            ".pnm", ".pfm", ".sr",  ".ras", ".exr", ".hdr", ".pic"};
  const size_t dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return false;
  std::string extension = path.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(std::begin(kExtensions), std::end(kExtensions), extension) != std::end(kExtensions);
}

bool WriteImageFileAtomically(const std::string& path, const cv::Mat& image) {
  std::vector<uchar> bytes;
  if (!EncodeImageFile(path, image, bytes)) return false;
  return WriteFileAtomically(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool StageImageFile(StagedFiles& files, const std::string& path, const cv::Mat& image) {
  std::vector<uchar> bytes;
  if (!EncodeImageFile(path, image, bytes)) return false;
  return files.Stage(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string WhyNoImageCanBeWritten(const std::string& path) {
  if (!path.empty() && (path.back() == '/' || IsDirectory(path))) return "it is a folder";
  if (!OutputFolderExists(path)) return "the output folder does not exist ( " + FolderOf(path) + " )";
  if (cv::haveImageWriter(path)) return std::string();
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return "the file name has no extension to choose the image format by (e.g. .png)";
  return "no image format is known for the extension \"" + path.substr(dot) + "\"";
}

}  // namespace tessen
