#include "terminal/vrfont_atlas.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "terminal/binary_output.h"
#include "terminal/glyph_cell.h"

namespace {

constexpr int kCellsPerDebugRow = 16;
constexpr int kRecordSize = 8;
// Pen origin relative to the cell centre.
constexpr int kOriginOffsetX = -4;
constexpr int kOriginOffsetY = 8;

void writeDebugImage(const cv::Mat& image, const std::string& path) {
  // Debug output is best effort: a failure here must not fail the atlas.
  try {
    cv::imwrite(path, image);
  } catch (const cv::Exception&) {
  }
}

}  // namespace

int buildTerminalAtlas(int firstCodePoint, int lastCodePoint, const std::string& fontPath, int cellWidth,
                       int cellHeight, float angleLeft, float angleRight, float pixelHeightLeft,
                       float pixelHeightRight, bool writeDebugImages, const std::string& atlasPath) {
  std::vector<unsigned char> fontData;
  stbtt_fontinfo fontInfo;
  if (!loadFont(fontPath, fontData, fontInfo)) {
    std::printf("ERROR:  Could not load font ( %s ).\n", fontPath.c_str());
    return 1;
  }

  const int count = lastCodePoint - firstCodePoint + 1;
  const int debugRows = (count + kCellsPerDebugRow - 1) / kCellsPerDebugRow;
  cv::Mat debugImages[2] = {
      cv::Mat::zeros(cellHeight * debugRows, cellWidth * kCellsPerDebugRow, CV_8UC1),
      cv::Mat::zeros(cellHeight * debugRows, cellWidth * kCellsPerDebugRow, CV_8UC1)};

  std::vector<uint8_t> records(static_cast<size_t>(2 * count * kRecordSize), 0);
  const uint32_t pixelBase = static_cast<uint32_t>(8 + kRecordSize * 2 * count);
  std::vector<uint8_t> pixels;
  pixels.reserve(static_cast<size_t>(cellWidth) * cellHeight * 512);

  const float angles[2] = {angleLeft, angleRight};
  const float pixelHeights[2] = {pixelHeightLeft, pixelHeightRight};
  const cv::Point2f centre(cellWidth * 0.5f, cellHeight * 0.5f);

  for (int c = firstCodePoint; c <= lastCodePoint; ++c) {
    const int index = c - firstCodePoint;
    for (int eye = 0; eye < 2; ++eye) {
      int xoff = 0, yoff = 0;
      const cv::Mat glyph = renderGlyph(fontInfo, c, pixelHeights[eye], xoff, yoff);
      if (glyph.empty()) continue;
      const cv::Mat cell = makeRotatedGlyphCell(glyph, cellWidth, cellHeight, centre, angles[eye], xoff,
                                                yoff, kOriginOffsetX, kOriginOffsetY);

      uint8_t* record = &records[static_cast<size_t>(2 * index + eye) * kRecordSize];
      const uint32_t offset = pixelBase + static_cast<uint32_t>(pixels.size());
      for (int b = 0; b < 4; ++b) record[b] = static_cast<uint8_t>(offset >> (8 * b));
      record[4] = static_cast<uint8_t>(cell.cols);
      record[5] = static_cast<uint8_t>(cell.rows);
      record[6] = static_cast<uint8_t>(cell.cols >> 1);
      record[7] = static_cast<uint8_t>(cell.rows >> 1);

      const size_t before = pixels.size();
      for (int y = 0; y < cell.rows; ++y) {
        const uint8_t* row = cell.ptr<uint8_t>(y);
        pixels.insert(pixels.end(), row, row + cell.cols);
      }
      if (pixels.size() - before != static_cast<size_t>(cell.cols) * cell.rows) {
        std::printf("Data Error\n");
        return 1;
      }

      if (writeDebugImages) {
        const cv::Rect area(cellWidth * (index % kCellsPerDebugRow), cellHeight * (index / kCellsPerDebugRow),
                            cellWidth, cellHeight);
        cv::Mat slot = debugImages[eye](area);
        cell.copyTo(slot);
        cv::rectangle(slot, cv::Point(0, 0), cv::Point(cellWidth - 1, cellHeight - 1), cv::Scalar(100), 1,
                      cv::LINE_8);
      }
    }
  }

  std::printf("Writing atlas...\n");
  FILE* file = std::fopen(atlasPath.c_str(), "wb");
  if (!file) {
    std::printf("Error. Could not output atlas file\n");
    return 1;
  }
  std::vector<uint8_t> header = {'X', 'T', 'R', 'V', 1};
  appendU8(header, static_cast<uint8_t>(firstCodePoint));
  appendU8(header, static_cast<uint8_t>(count));
  appendU8(header, 0);
  const bool written = writeBytes(file, header) && writeBytes(file, records) && writeBytes(file, pixels);
  if (!closeOrRemove(file, atlasPath, written)) {
    std::printf("Error. Could not output atlas file\n");
    return 1;
  }
  std::printf("Wrote vrfont %s\n", atlasPath.c_str());

  if (writeDebugImages) {
    writeDebugImage(debugImages[0], atlasPath + "_debug_left.png");
    writeDebugImage(debugImages[1], atlasPath + "_debug_right.png");
  }
  return 0;
}
