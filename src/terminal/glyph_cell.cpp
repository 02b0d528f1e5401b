#include "terminal/glyph_cell.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

namespace {

uint32_t readBigEndian(const std::vector<unsigned char>& data, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | data[at + i];
  return value;
}

// The rasteriser trusts the font's table directory; a truncated or damaged file would make it
// read past the buffer. True when the directory at `offset` and every table it lists lie
// inside the data.
bool tableDirectoryFits(const std::vector<unsigned char>& data, size_t offset) {
  const size_t size = data.size();
  if (offset > size || size - offset < 12) return false;
  const size_t numTables = readBigEndian(data, offset + 4, 2);
  const size_t directoryEnd = offset + 12 + 16 * numTables;
  if (directoryEnd > size) return false;
  for (size_t t = 0; t < numTables; ++t) {
    const size_t record = offset + 12 + 16 * t;
    const uint64_t tableOffset = readBigEndian(data, record + 8, 4);
    const uint64_t tableLength = readBigEndian(data, record + 12, 4);
    if (tableOffset + tableLength > size) return false;
  }
  return true;
}

}  // namespace

bool loadFont(const std::string& path, std::vector<unsigned char>& fontData, stbtt_fontinfo& fontInfo) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  // A directory opens too, and reports a nonsense size.
  struct stat info;
  bool ok = ::fstat(::fileno(file), &info) == 0 && S_ISREG(info.st_mode);
  ok = ok && std::fseek(file, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(file) : -1;
  ok = ok && size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    fontData.assign(static_cast<size_t>(size), 0);
    ok = std::fread(fontData.data(), 1, fontData.size(), file) == fontData.size();
  }
  std::fclose(file);
  if (!ok) return false;

  const int offset = fontData.size() >= 12 ? stbtt_GetFontOffsetForIndex(fontData.data(), 0) : -1;
  if (offset < 0 || !tableDirectoryFits(fontData, static_cast<size_t>(offset))) return false;
  return stbtt_InitFont(&fontInfo, fontData.data(), offset) != 0;
}

cv::Mat renderGlyph(const stbtt_fontinfo& fontInfo, int codePoint, float pixelHeight, int& xoff, int& yoff) {
  const float scale = stbtt_ScaleForPixelHeight(&fontInfo, pixelHeight);
  const int glyphIndex = stbtt_FindGlyphIndex(&fontInfo, codePoint);
  int gw = 0, gh = 0;
  xoff = 0;
  yoff = 0;
  // The rasteriser sizes its bitmap from the glyph's box as the font states it, in int: an
  // inverted box (both sides negative multiply to a positive size), or one thousands of pixels
  // wide, from a damaged font would have it write outside the bitmap or overflow the size. Such
  // a glyph has nothing to draw; so has a font whose ascender equals its descender (no scale).
  if (!(scale > 0.0f) || !std::isfinite(scale)) return cv::Mat();
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  stbtt_GetGlyphBitmapBoxSubpixel(&fontInfo, glyphIndex, scale, scale, 0, 0, &x0, &y0, &x1, &y1);
  const int64_t maxSide = 16 * static_cast<int64_t>(std::ceil(pixelHeight)) + 16;
  if (int64_t(x1) - x0 < 0 || int64_t(y1) - y0 < 0 || int64_t(x1) - x0 > maxSide || int64_t(y1) - y0 > maxSide) {
    return cv::Mat();
  }
  unsigned char* pixels =
      stbtt_GetGlyphBitmapSubpixel(&fontInfo, 0, scale, 0, 0, glyphIndex, &gw, &gh, &xoff, &yoff);
  if (!pixels) return cv::Mat();
  cv::Mat bitmap = cv::Mat(gh, gw, CV_8UC1, pixels).clone();
  stbtt_FreeBitmap(pixels, nullptr);
  return bitmap;
}

namespace {

// The image library's assertion error, reported as coming from this file of the terminal.
void requireCopyCondition(bool holds, const char* condition, int line) {
  if (!holds) cv::error(cv::Error::StsAssert, condition, "makeRotatedGlyphCell", "terminal", line);
}

}  // namespace

cv::Mat makeRotatedGlyphCell(const cv::Mat& glyph, int nOutputGlyphWidth, int nOutputGlyphHeight,
                             cv::Point2f centre, double angleDegrees, int xoff, int yoff,
                             int originOffsetX, int originOffsetY) {
  cv::Mat cell = cv::Mat::zeros(nOutputGlyphHeight, nOutputGlyphWidth, CV_8UC1);
  if (glyph.empty()) return cell;

  const int gw = glyph.cols;
  const int gh = glyph.rows;
  int dstX0 = static_cast<int>(std::floor(((originOffsetX + centre.x) + xoff) + 0.5f));
  int dstY0 = static_cast<int>(std::floor(((originOffsetY + centre.y) + yoff) + 0.5f));

  int srcX0 = 0, srcY0 = 0, copyW = gw, copyH = gh;
  if (dstX0 < 0) {
    srcX0 = -dstX0;
    copyW = gw + dstX0;
    dstX0 = 0;
  }
  if (dstY0 < 0) {
    srcY0 = -dstY0;
    copyH = gh + dstY0;
    dstY0 = 0;
  }
  if (dstX0 + copyW > nOutputGlyphWidth) copyW = nOutputGlyphWidth - dstX0;
  if (dstY0 + copyH > nOutputGlyphHeight) copyH = nOutputGlyphHeight - dstY0;

  if (copyW > 0 && copyH > 0) {
    requireCopyCondition(srcX0 >= 0 && srcY0 >= 0, "srcX0 >= 0 && srcY0 >= 0", 123);
    requireCopyCondition(srcX0 + copyW <= gw && srcY0 + copyH <= gh,
                         "srcX0 + copyW <= gw && srcY0 + copyH <= gh", 124);
    requireCopyCondition(dstX0 >= 0 && dstY0 >= 0, "dstX0 >= 0 && dstY0 >= 0", 125);
    requireCopyCondition(dstX0 + copyW <= nOutputGlyphWidth && dstY0 + copyH <= nOutputGlyphHeight,
                         "dstX0 + copyW <= nOutputGlyphWidth && dstY0 + copyH <= nOutputGlyphHeight", 127);
    glyph(cv::Rect(srcX0, srcY0, copyW, copyH)).copyTo(cell(cv::Rect(dstX0, dstY0, copyW, copyH)));
  }

  // warpAffine must not read pixels it has already written, so it reads a copy.
  const cv::Mat rotation = cv::getRotationMatrix2D(centre, angleDegrees, 1.0);
  const cv::Mat unrotated = cell.clone();
  cv::warpAffine(unrotated, cell, rotation, cell.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                 cv::Scalar(0));
  return cell;
}
