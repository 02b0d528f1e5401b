#include "calibration/pattern/dot_pattern.h"

#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/error.h"
#include "base/file_io.h"
#include "base/input_limits.h"
#include "base/json_cursor.h"
#include "base/path.h"

namespace tessen {

namespace {

constexpr long kRecordBytes = 16;  // x and y, 8 bytes each

// The file form is little-endian whatever the host's byte order.
void putLittleEndian(unsigned char* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t getLittleEndian(const unsigned char* in, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
  return value;
}

double doubleFromBits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

uint64_t bitsFromDouble(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

// A dot is an array of numbers, all of them checked; a short array leaves the missing
// coordinates 0.
cv::Point2d readDot(const JsonCursor& at) {
  const Json::ArrayIndex size = at.Size();
  for (Json::ArrayIndex i = 2; i < size; ++i) at.Element(i).Number(0.0);
  return {at.Element(0).Number(0.0), at.Element(1).Number(0.0)};
}

// Every reader draws or matches the dots on the display: one outside it is a broken pattern.
bool InsideResolution(const DotPattern& pattern, const cv::Point2d& dot) {
  return dot.x >= 0.0 && dot.x <= pattern.width && dot.y >= 0.0 && dot.y <= pattern.height;
}

// What makes a pattern with a size one that no reader that draws or calibrates takes (the
// display limit, the bit codes' count), completing "it ..."; "" when nothing does.
std::string SizeProblem(const DotPattern& pattern) {
  char text[200] = "";
  if (pattern.width < 1 || pattern.height < 1 || pattern.width > kMaxDisplaySidePixels ||
      pattern.height > kMaxDisplaySidePixels) {
    std::snprintf(text, sizeof(text), "its resolution %d x %d is not a display size (each side 1 to %d pixels)",
                  pattern.width, pattern.height, kMaxDisplaySidePixels);
  } else if (pattern.dots.size() > static_cast<size_t>(kMaxPatternDots)) {
    std::snprintf(text, sizeof(text), "its %zu dots are more than the %d the bit codes can tell apart",
                  pattern.dots.size(), kMaxPatternDots);
  }
  return text;
}

// Says why a pattern that its readers would refuse is not written. The binary form carries no
// resolution, so only the JSON form is held to one, and only when it has one.
bool isWritable(const DotPattern& pattern, const std::string& path, bool withResolution, std::string* error) {
  if (pattern.dots.empty()) return Fail(error, "ERROR:  The dot pattern has no dots; nothing written ( %s ).", path.c_str());
  const bool sized = withResolution && !HasNoSize(pattern);
  if (sized) {
    const std::string problem = SizeProblem(pattern);
    if (!problem.empty())
      return Fail(error, "ERROR:  The dot pattern cannot be used: %s; nothing written ( %s ).", problem.c_str(),
                  path.c_str());
  }
  for (size_t i = 0; i < pattern.dots.size(); ++i) {
    const cv::Point2d& dot = pattern.dots[i];
    if (!std::isfinite(dot.x) || !std::isfinite(dot.y)) {
      return Fail(error, "ERROR:  Dot %zu of the pattern is not a finite position ( %g, %g ); nothing written ( %s ).",
                  i, dot.x, dot.y, path.c_str());
    }
    if (sized && !InsideResolution(pattern, dot)) {
      return Fail(error,
                  "ERROR:  Dot %zu of the pattern ( %g, %g ) lies outside its resolution of %d x %d; nothing written "
                  "( %s ).",
                  i, dot.x, dot.y, pattern.width, pattern.height, path.c_str());
    }
  }
  return true;
}

}  // namespace

bool readDotPatternJson(DotPattern& pattern, const std::string& path, std::string* error) {
  pattern.dots.clear();

  Json::Value root;
  Json::Reader reader;
  if (!reader.parse(ReadWholeFile(path), root)) {
    std::string reason = "it is not valid JSON";
    if (!PathExists(path)) {
      reason = IsDirectory(FolderOf(path)) ? "the file does not exist"
                                           : "the folder does not exist ( " + FolderOf(path) + " )";
    }
    return Fail(error, "ERROR:  Could not parse dot pattern JSON file ( %s ).\n    %s", path.c_str(), reason.c_str());
  }

  // Nothing in this file may be null: a pattern with a hole in it is refused.
  JsonReadRules rules;
  rules.nullReadsAsZero = false;
  JsonReadErrors errors;
  const JsonCursor file(root, errors, "the dot pattern", rules);
  const JsonCursor resolution = file.Member("resolution");
  const JsonCursor dots = file.Member("dots");
  const int32_t width = resolution.Element(0).Int(0);
  const int32_t height = resolution.Element(1).Int(0);
  std::vector<cv::Point2d> read;
  dots.ForEachElement([&](const JsonCursor& dot, Json::ArrayIndex) { read.push_back(readDot(dot)); });
  if (errors.failed || resolution.Size() != 2 || read.empty())
    return Fail(error, "ERROR:  Invalid dot pattern JSON file ( %s ).", path.c_str());

  // Checked against the file's resolution, unless it has none; the pattern keeps its size when
  // refused.
  DotPattern area;
  area.width = width;
  area.height = height;
  area.dots.resize(read.size());  // counted only
  const std::string problem = HasNoSize(area) ? "" : SizeProblem(area);
  if (!problem.empty())
    return Fail(error, "ERROR:  Invalid dot pattern JSON file ( %s ).\n    %s", path.c_str(), problem.c_str());
  for (size_t i = 0; i < read.size() && !HasNoSize(area); ++i) {
    const cv::Point2d& dot = read[i];
    if (!InsideResolution(area, dot)) {
      return Fail(error,
                  "ERROR:  Invalid dot pattern JSON file ( %s ).\n    dot %zu at ( %g, %g ) lies outside the "
                  "pattern's resolution of %d x %d",
                  path.c_str(), i, dot.x, dot.y, width, height);
    }
  }
  pattern.width = width;
  pattern.height = height;
  pattern.dots = std::move(read);
  return true;
}

bool HasNoSize(const DotPattern& pattern) { return pattern.width == 0 && pattern.height == 0; }

bool CheckDotPatternHasSize(const DotPattern& pattern, const std::string& path, std::string* error) {
  if (HasNoSize(pattern)) {
    return Fail(error,
                "ERROR:  The dot pattern has no size ( %s ).\n    its \"resolution\" is [0, 0], as /dotpatterntojson "
                "writes a binary pattern given no size: convert it again with the display's width and height",
                path.c_str());
  }
  const std::string problem = SizeProblem(pattern);
  if (!problem.empty())
    return Fail(error, "ERROR:  The dot pattern cannot be used ( %s ).\n    %s", path.c_str(), problem.c_str());
  return true;
}

std::string dotPatternJsonText(const DotPattern& pattern) {
  Json::Value root;
  root["resolution"].append(Json::Value(pattern.width));
  root["resolution"].append(Json::Value(pattern.height));
  Json::Value& dots = root["dots"];
  for (const cv::Point2d& dot : pattern.dots) {
    Json::Value xy(Json::arrayValue);
    xy.append(Json::Value(dot.x));
    xy.append(Json::Value(dot.y));
    dots.append(xy);
  }
  Json::StyledWriter writer;
  return writer.write(root);
}

bool writeDotPatternJson(const DotPattern& pattern, const std::string& path, std::string* error) {
  if (!isWritable(pattern, path, true, error)) return false;
  if (!WriteTextFileAtomically(path, dotPatternJsonText(pattern)))
    return Fail(error, "ERROR:  Could not write dot pattern to json file ( %s ).", path.c_str());
  return true;
}

bool readDotPatternBinary(DotPattern& pattern, const std::string& path, int32_t width, int32_t height,
                          std::string* error) {
  pattern.dots.clear();
  // Only a regular file: a folder is no pattern, and a pipe would wait for a writer.
  const int fd = OpenRegularFileForReading(path);
  FILE* file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
  if (fd >= 0 && !file) ::close(fd);
  if (!file) return Fail(error, "ERROR:  Could not open dot pattern file ( %s ).", path.c_str());
  pattern.width = width;
  pattern.height = height;

  // The count is checked against the bytes that follow it before the list is sized, so a
  // damaged count cannot ask for a huge allocation.
  bool ok = false;
  unsigned char countBytes[4];
  long remaining = -1;
  if (std::fread(countBytes, 1, 4, file) == 4 && std::fseek(file, 0, SEEK_END) == 0) {
    remaining = std::ftell(file) - 4;
    ok = remaining >= 0 && std::fseek(file, 4, SEEK_SET) == 0;
  }
  const int32_t count = static_cast<int32_t>(static_cast<uint32_t>(getLittleEndian(countBytes, 4)));
  if (ok && count >= 0 && static_cast<long>(count) <= remaining / kRecordBytes) {
    std::vector<unsigned char> bytes(static_cast<size_t>(count) * kRecordBytes);
    if (std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size()) {
      pattern.dots.resize(static_cast<size_t>(count));
      for (size_t i = 0; i < pattern.dots.size(); ++i) {
        pattern.dots[i].x = doubleFromBits(getLittleEndian(&bytes[i * kRecordBytes], 8));
        pattern.dots[i].y = doubleFromBits(getLittleEndian(&bytes[i * kRecordBytes + 8], 8));
      }
    } else {
      ok = false;
    }
  } else {
    ok = false;
  }
  std::fclose(file);

  if (!ok) return Fail(error, "ERROR:  Could not read dot pattern file ( %s ).", path.c_str());
  return true;
}

bool writeDotPatternBinary(const DotPattern& pattern, const std::string& path, std::string* error) {
  if (!isWritable(pattern, path, false, error)) return false;
  // The count field is 32-bit signed.
  if (pattern.dots.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    return Fail(error, "ERROR:  Could not write dot pattern file ( %s ).", path.c_str());
  std::vector<unsigned char> bytes(4 + pattern.dots.size() * kRecordBytes);
  putLittleEndian(bytes.data(), pattern.dots.size(), 4);
  for (size_t i = 0; i < pattern.dots.size(); ++i) {
    putLittleEndian(&bytes[4 + i * kRecordBytes], bitsFromDouble(pattern.dots[i].x), 8);
    putLittleEndian(&bytes[4 + i * kRecordBytes + 8], bitsFromDouble(pattern.dots[i].y), 8);
  }
  bool opened = false;
  if (!WriteFileAtomically(path, reinterpret_cast<const char*>(bytes.data()), bytes.size(), &opened)) {
    return Fail(error, opened ? "ERROR:  Could not write dot pattern file ( %s )."
                              : "ERROR:  Could not open dot pattern file ( %s ).",
                path.c_str());
  }
  return true;
}

}  // namespace tessen
