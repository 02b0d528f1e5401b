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
#include "base/path.h"

namespace tessen {

namespace {

// Reads at absolute offsets of an open file; short reads count as failures.
class HeaderBytes {
 public:
  explicit HeaderBytes(int fd) : fd_(fd) {}
  bool Read(off_t at, void* out, size_t n) const {
    return at >= 0 && ::pread(fd_, out, n, at) == static_cast<ssize_t>(n);
  }
  bool Byte(off_t at, uint32_t& v) const {
    unsigned char b;
    if (!Read(at, &b, 1)) return false;
    v = b;
    return true;
  }
  bool Big16(off_t at, uint32_t& v) const { return Number(at, 2, false, v); }
  bool Big32(off_t at, uint32_t& v) const { return Number(at, 4, false, v); }
  bool Little16(off_t at, uint32_t& v) const { return Number(at, 2, true, v); }
  bool Little32(off_t at, uint32_t& v) const { return Number(at, 4, true, v); }
  bool Number(off_t at, int n, bool little, uint32_t& v) const {
    unsigned char b[4];
    if (!Read(at, b, static_cast<size_t>(n))) return false;
    v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b[little ? n - 1 - i : i];
    return true;
  }

 private:
  int fd_;
};

bool PngSize(const HeaderBytes& f, uint32_t& w, uint32_t& h) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  unsigned char head[16];
  return f.Read(0, head, 16) && std::memcmp(head, kSignature, 8) == 0 && std::memcmp(head + 12, "IHDR", 4) == 0 &&
         f.Big32(16, w) && f.Big32(20, h);
}

bool JpegSize(const HeaderBytes& f, uint32_t& w, uint32_t& h) {
  uint32_t a, b;
  if (!f.Byte(0, a) || !f.Byte(1, b) || a != 0xFF || b != 0xD8) return false;
  off_t at = 2;
  // Segment after segment up to the frame header; a bounded walk, as every step moves on.
  for (int segments = 0; segments < 100000; ++segments) {
    uint32_t marker;
    if (!f.Byte(at, a) || a != 0xFF) return false;
    do {  // fill bytes
      if (!f.Byte(++at, marker)) return false;
    } while (marker == 0xFF);
    ++at;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA) return false;                  // end, or scan before a frame
    uint32_t length;
    if (!f.Big16(at, length) || length < 2) return false;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) return f.Big16(at + 3, h) && f.Big16(at + 5, w);
    at += static_cast<off_t>(length);
  }
  return false;
}

bool BmpSize(const HeaderBytes& f, uint32_t& w, uint32_t& h) {
  unsigned char magic[2];
  uint32_t dib;
  if (!f.Read(0, magic, 2) || magic[0] != 'B' || magic[1] != 'M' || !f.Little32(14, dib)) return false;
  if (dib == 12) return f.Little16(18, w) && f.Little16(20, h);
  if (!f.Little32(18, w) || !f.Little32(22, h)) return false;
  // Both are signed; a negative height means rows from the top.
  w = static_cast<uint32_t>(std::abs(static_cast<int64_t>(static_cast<int32_t>(w))));
  h = static_cast<uint32_t>(std::abs(static_cast<int64_t>(static_cast<int32_t>(h))));
  return true;
}

bool TiffSize(const HeaderBytes& f, uint32_t& w, uint32_t& h) {
  unsigned char head[4];
  if (!f.Read(0, head, 4)) return false;
  bool little;
  if (std::memcmp(head, "II*\0", 4) == 0) {
    little = true;
  } else if (std::memcmp(head, "MM\0*", 4) == 0) {
    little = false;
  } else {
    return false;  // BigTIFF and others: left to the decoder
  }
  uint32_t ifd, entries;
  if (!f.Number(4, 4, little, ifd) || !f.Number(ifd, 2, little, entries)) return false;
  bool haveW = false, haveH = false;
  for (uint32_t i = 0; i < entries && !(haveW && haveH); ++i) {
    const off_t entry = static_cast<off_t>(ifd) + 2 + 12 * static_cast<off_t>(i);
    uint32_t tag, type, value;
    if (!f.Number(entry, 2, little, tag) || !f.Number(entry + 2, 2, little, type)) return false;
    if (tag != 256 && tag != 257) continue;
    if (type == 3) {
      if (!f.Number(entry + 8, 2, little, value)) return false;
    } else if (type == 4) {
      if (!f.Number(entry + 8, 4, little, value)) return false;
    } else {
      return false;
    }
    (tag == 256 ? w : h) = value;
    (tag == 256 ? haveW : haveH) = true;
  }
  return haveW && haveH;
}

bool WebpSize(const HeaderBytes& f, uint32_t& w, uint32_t& h) {
  unsigned char head[16];
  if (!f.Read(0, head, 16) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WEBP", 4) != 0) return false;
  if (std::memcmp(head + 12, "VP8X", 4) == 0) {
    uint32_t a, b;
    if (!f.Number(24, 3, true, a) || !f.Number(27, 3, true, b)) return false;
    w = a + 1;
    h = b + 1;
    return true;
  }
  if (std::memcmp(head + 12, "VP8L", 4) == 0) {
    uint32_t signature, bits;
    if (!f.Byte(20, signature) || signature != 0x2F || !f.Little32(21, bits)) return false;
    w = (bits & 0x3FFF) + 1;
    h = ((bits >> 14) & 0x3FFF) + 1;
    return true;
  }
  if (std::memcmp(head + 12, "VP8 ", 4) == 0) {
    unsigned char start[3];
    if (!f.Read(23, start, 3) || start[0] != 0x9D || start[1] != 0x01 || start[2] != 0x2A) return false;
    if (!f.Little16(26, w) || !f.Little16(28, h)) return false;
    w &= 0x3FFF;
    h &= 0x3FFF;
    return true;
  }
  return false;
}

bool PnmSize(const HeaderBytes& f, uint32_t& w, uint32_t& h) {
  char head[512];
  const ssize_t n = [&] {
    for (size_t size = sizeof(head); size > 0; size /= 2) {
      if (f.Read(0, head, size)) return static_cast<ssize_t>(size);
    }
    return ssize_t(0);
  }();
  if (n < 3 || head[0] != 'P' || head[1] < '1' || head[1] > '6') return false;
  ssize_t at = 2;
  uint64_t values[2];
  for (uint64_t& value : values) {
    // Blanks and comments, then decimal digits.
    while (at < n && (std::strchr(" \t\r\n\v\f", head[at]) || head[at] == '#')) {
      if (head[at] == '#') {
        while (at < n && head[at] != '\n') ++at;
      } else {
        ++at;
      }
    }
    if (at >= n || head[at] < '0' || head[at] > '9') return false;
    value = 0;
    while (at < n && head[at] >= '0' && head[at] <= '9' && value < (1ull << 32)) value = value * 10 + (head[at++] - '0');
    if (value >= (1ull << 32)) return false;
  }
  w = static_cast<uint32_t>(values[0]);
  h = static_cast<uint32_t>(values[1]);
  return true;
}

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
  const HeaderBytes f(fd);
  uint32_t w = 0, h = 0;
  const bool found = PngSize(f, w, h) || JpegSize(f, w, h) || BmpSize(f, w, h) || TiffSize(f, w, h) ||
                     WebpSize(f, w, h) || PnmSize(f, w, h);
  ::close(fd);
  if (!found || w > uint32_t(INT32_MAX) || h > uint32_t(INT32_MAX)) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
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
  int width = 0, height = 0;
  if (ReadImageFileSize(path, width, height) && !CheckImageSize(width, height, maxSide, problem)) {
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
