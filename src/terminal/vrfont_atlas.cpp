/*
 * Builds the terminal glyph atlas in memory and writes it only once every glyph has been made. For
 * each code point and then each eye, renderGlyph draws the glyph at that eye's pixel height and
 * makeRotatedGlyphCell turns it into a cell about the cell centre. The cell's rows are appended to
 * one pixel buffer, and its 8-byte record gets the file offset where those rows will sit. Glyphs
 * without ink leave their record zero. The header, records and pixels are then joined and written
 * atomically, followed by the two debug grids.
 */
#include "terminal/vrfont_atlas.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "base/error.h"
#include "base/file_io.h"
#include "base/image_file.h"
#include "terminal/binary_output.h"
#include "terminal/glyph_cell.h"

namespace tessen {

namespace {

constexpr int kCellsPerDebugRow = 16;
constexpr int kRecordSize = 8;
// Pen origin relative to the cell centre.
constexpr int kOriginOffsetX = -4;
constexpr int kOriginOffsetY = 8;

bool writeDebugImage(const cv::Mat& image, const std::string& path, std::string* error) {
  if (WriteImageFileAtomically(path, image)) return true;
  return Fail(error, "ERROR:  Could not write debug image ( %s ).", path.c_str());
}

}  // namespace

bool buildTerminalAtlas(int firstCodePoint, int lastCodePoint, const std::string& fontPath, int cellWidth,
                        int cellHeight, float angleLeft, float angleRight, float pixelHeightLeft,
                        float pixelHeightRight, bool writeDebugImages, const std::string& atlasPath,
                        std::string* error) {
  std::vector<unsigned char> fontData;
  stbtt_fontinfo fontInfo;
  std::string problem;
  if (!loadFont(fontPath, fontData, fontInfo, &problem)) {
    return Fail(error, "ERROR:  Could not load font ( %s ).\n    %s", fontPath.c_str(), problem.c_str());
  }

  const int count = lastCodePoint - firstCodePoint + 1;
  // Rounds up: 95 code points need 6 grid rows of 16.
  const int debugRows = (count + kCellsPerDebugRow - 1) / kCellsPerDebugRow;
  cv::Mat debugImages[2] = {
      cv::Mat::zeros(cellHeight * debugRows, cellWidth * kCellsPerDebugRow, CV_8UC1),
      cv::Mat::zeros(cellHeight * debugRows, cellWidth * kCellsPerDebugRow, CV_8UC1)};

  std::vector<uint8_t> records(static_cast<size_t>(2 * count * kRecordSize), 0);
  // Cell offsets count from the file start, after the 8-byte header and both eyes' records; for 95
  // code points the first cell starts at 8 + 8 * 2 * 95 = 1528.
  const uint32_t pixelBase = static_cast<uint32_t>(8 + kRecordSize * 2 * count);
  std::vector<uint8_t> pixels;
  // This is only a capacity hint; the buffer grows past it as needed.
  pixels.reserve(static_cast<size_t>(cellWidth) * cellHeight * 512);

  const float angles[2] = {angleLeft, angleRight};
  const float pixelHeights[2] = {pixelHeightLeft, pixelHeightRight};
  const cv::Point2f centre(cellWidth * 0.5f, cellHeight * 0.5f);

  for (int c = firstCodePoint; c <= lastCodePoint; ++c) {
    const int index = c - firstCodePoint;
    for (int eye = 0; eye < 2; ++eye) {
      int xoff = 0, yoff = 0;
      const cv::Mat glyph = renderGlyph(fontInfo, c, pixelHeights[eye], xoff, yoff, &problem);
      // A glyph that cannot be drawn stops the whole build before any file is written.
      if (!problem.empty()) {
        return Fail(error, "ERROR:  Could not draw font ( %s ).\n    %s", fontPath.c_str(), problem.c_str());
      }
      // An inkless glyph keeps its all-zero record and adds no pixels and no debug cell.
      if (glyph.empty()) continue;
      const cv::Mat cell = makeRotatedGlyphCell(glyph, cellWidth, cellHeight, centre, angles[eye], xoff,
                                                yoff, kOriginOffsetX, kOriginOffsetY);

      // Records interleave the eyes: the left eye's record is at 2 * index and the right eye's at
      // 2 * index + 1.
      uint8_t* record = &records[static_cast<size_t>(2 * index + eye) * kRecordSize];
      const uint32_t offset = pixelBase + static_cast<uint32_t>(pixels.size());
      // The offset is stored little-endian, low byte first.
      for (int b = 0; b < 4; ++b) record[b] = static_cast<uint8_t>(offset >> (8 * b));
      // Width and height take one byte each, followed by their halves.
      record[4] = static_cast<uint8_t>(cell.cols);
      record[5] = static_cast<uint8_t>(cell.rows);
      record[6] = static_cast<uint8_t>(cell.cols >> 1);
      record[7] = static_cast<uint8_t>(cell.rows >> 1);

      const size_t before = pixels.size();
      for (int y = 0; y < cell.rows; ++y) {
        const uint8_t* row = cell.ptr<uint8_t>(y);
        pixels.insert(pixels.end(), row, row + cell.cols);
      }
      // Every row must have been appended in full, or the offsets of later cells would be wrong.
      if (pixels.size() - before != static_cast<size_t>(cell.cols) * cell.rows) {
        return Fail(error, "Data Error");
      }

      if (writeDebugImages) {
        // The grid slot of the code point: index 17 sits in column 1 of row 1.
        const cv::Rect area(cellWidth * (index % kCellsPerDebugRow), cellHeight * (index / kCellsPerDebugRow),
                            cellWidth, cellHeight);
        cv::Mat slot = debugImages[eye](area);
        cell.copyTo(slot);
        // The outline goes onto the debug copy only, after the cell's pixels were already taken.
        cv::rectangle(slot, cv::Point(0, 0), cv::Point(cellWidth - 1, cellHeight - 1), cv::Scalar(100), 1,
                      cv::LINE_8);
      }
    }
  }

  // A range where no glyph of either eye has ink gives no atlas.
  if (pixels.empty()) {
    return Fail(error, "ERROR:  No glyph of the font ( %s ) has ink for code points %d to %d.", fontPath.c_str(),
                firstCodePoint, lastCodePoint);
  }

  std::printf("Writing atlas...\n");
  std::vector<uint8_t> bytes = {'X', 'T', 'R', 'V', 1};
  appendU8(bytes, static_cast<uint8_t>(firstCodePoint));
  appendU8(bytes, static_cast<uint8_t>(count));
  appendU8(bytes, 0);
  bytes.insert(bytes.end(), records.begin(), records.end());
  bytes.insert(bytes.end(), pixels.begin(), pixels.end());
  // Nothing reaches disk before this single write of the assembled file.
  if (!WriteFileAtomically(atlasPath, reinterpret_cast<const char*>(bytes.data()), bytes.size())) {
    return Fail(error, "Error. Could not output atlas file");
  }
  std::printf("Wrote vrfont %s\n", atlasPath.c_str());

  if (writeDebugImages) {
    // Both are tried, and each failure is told.
    std::string leftError, rightError;
    // Both writes run before either result is tested, so a failed left image does not stop the
    // right one.
    const bool left = writeDebugImage(debugImages[0], atlasPath + "_debug_left.png", &leftError);
    const bool right = writeDebugImage(debugImages[1], atlasPath + "_debug_right.png", &rightError);
    if (!left || !right) {
      *error = !left && !right ? leftError + "\n" + rightError : leftError + rightError;
      return false;
    }
  }
  return true;
}

}  // namespace tessen
