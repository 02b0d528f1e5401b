#include "terminal/glyph_cell.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "base/file_io.h"
#include "terminal/font_check.h"

namespace tessen {

namespace {

// A glyph bitmap wider or taller than this is a damaged font, not a glyph: stb would size its
// buffer as width x height in an int.
constexpr int kMaxGlyphBitmapSide = 4096;

}  // namespace

bool loadFont(const std::string& path, std::vector<unsigned char>& fontData, stbtt_fontinfo& fontInfo,
              std::string* problem) {
  auto refuse = [problem](const std::string& why) {
    if (problem) *problem = why;
    return false;
  };
  // A pipe would wait for a writer, and a directory opens too and reports a nonsense size.
  std::string notRegular;
  const int fd = OpenRegularFileForReading(path, &notRegular);
  if (fd < 0) return refuse(notRegular.empty() ? "it cannot be opened" : notRegular);
  FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    ::close(fd);
    return refuse("it cannot be opened");
  }
  bool ok = true;
  ok = ok && std::fseek(file, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(file) : -1;
  ok = ok && size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    fontData.assign(static_cast<size_t>(size), 0);
    ok = std::fread(fontData.data(), 1, fontData.size(), file) == fontData.size();
  }
  std::fclose(file);
  if (!ok) return refuse("it cannot be read as a file");

  // A collection header names its first font's offset at byte 12.
  const bool collection = fontData.size() >= 4 && std::memcmp(fontData.data(), "ttcf", 4) == 0;
  if (fontData.size() < (collection ? 16u : 12u)) return refuse("it is too short to be a font");
  const int offset = stbtt_GetFontOffsetForIndex(fontData.data(), 0);
  if (offset < 0) return refuse("it is not a font, or an empty collection");
  std::string why;
  if (!CheckTrueTypeFont(fontData, static_cast<size_t>(offset), &why)) return refuse(why);
  if (stbtt_InitFont(&fontInfo, fontData.data(), offset) == 0) return refuse("the rasteriser does not accept it");
  if (problem) problem->clear();
  return true;
}

namespace {

// Whether the scaled point lies inside the glyph's bitmap box. The rasteriser scales points and
// box alike (font units x scale, in single precision), so this is the test it relies on.
bool insideBox(int x, int y, float scale, int x0, int y0, int x1, int y1) {
  const float px = float(x) * scale, py = float(y) * -scale;
  return px >= float(x0) && px <= float(x1) && py >= float(y0) && py <= float(y1);
}

}  // namespace

cv::Mat renderGlyph(const stbtt_fontinfo& fontInfo, int codePoint, float pixelHeight, int& xoff, int& yoff,
                    std::string* problem) {
  if (problem) problem->clear();
  const float scale = stbtt_ScaleForPixelHeight(&fontInfo, pixelHeight);
  const int glyphIndex = stbtt_FindGlyphIndex(&fontInfo, codePoint);
  int gw = 0, gh = 0;
  xoff = 0;
  yoff = 0;
  auto refuse = [&](const std::string& why) {
    if (problem)
      *problem = "the glyph of code point " + std::to_string(codePoint) + " (glyph " + std::to_string(glyphIndex) +
                 ") " + why;
    return cv::Mat();
  };

  stbtt_vertex* vertices = nullptr;
  const int count = stbtt_GetGlyphShape(&fontInfo, glyphIndex, &vertices);
  std::unique_ptr<stbtt_vertex, void (*)(stbtt_vertex*)> owned(
      vertices, [](stbtt_vertex* v) { stbtt_FreeShape(nullptr, v); });
  // Without an outline stb would hand back its box's bitmap without drawing into it.
  if (count <= 0) return cv::Mat();

  // stb sizes the bitmap from the glyph's box as the font states it and draws the outline into it
  // trusting that the outline stays inside: an inverted box (two negative sides multiply to a
  // positive size) has it write outside the bitmap, and an edge above the box's top trips its
  // assertion. Every point of the outline, control points included, must lie in the box; the
  // curves between them then do too.
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  stbtt_GetGlyphBitmapBoxSubpixel(&fontInfo, glyphIndex, scale, scale, 0, 0, &x0, &y0, &x1, &y1);
  for (int v = 0; v < count; ++v) {
    const stbtt_vertex& p = vertices[v];
    bool inside = insideBox(p.x, p.y, scale, x0, y0, x1, y1);
    if (p.type == STBTT_vcurve || p.type == STBTT_vcubic)
      inside = inside && insideBox(p.cx, p.cy, scale, x0, y0, x1, y1);
    if (p.type == STBTT_vcubic) inside = inside && insideBox(p.cx1, p.cy1, scale, x0, y0, x1, y1);
    if (!inside) return refuse("has outline points outside its bounding box");
  }
  if (int64_t(x1) - x0 > kMaxGlyphBitmapSide || int64_t(y1) - y0 > kMaxGlyphBitmapSide)
    return refuse("would be drawn more than " + std::to_string(kMaxGlyphBitmapSide) + " pixels wide or high");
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

}  // namespace tessen
