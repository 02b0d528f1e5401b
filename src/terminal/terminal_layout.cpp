/*
 * Maps virtual-screen points onto each eye's display by numerically inverting the distortion map,
 * for two callers. measureTextLineAngles finds where the screen centre and a point 20 pixels to
 * its right land on each eye and turns the difference into an angle. writeTerminalLayout does the
 * same for every cell centre and writes a binary file: a 12-byte header, then one 28-byte record
 * per cell, row by row, holding red, green and blue positions for both eyes in tenths of a pixel
 * and a valid flag. When scan-out scaling is on, red and blue are green rescaled between
 * rectangles.
 */
#include "terminal/terminal_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/error.h"
#include "base/file_io.h"
#include "predistort/image_sampling.h"
#include "terminal/binary_output.h"

namespace tessen {

namespace {

// 180 / pi in single precision.
constexpr float kDegreesPerRadian = 57.29578f;
constexpr size_t kLayoutRecordBytes = 28;

// Iterates from `initial` towards the display point that the map sends to `screenPoint`; false
// counts as "not on this display".
bool findOnDisplay(const cv::Mat& map, cv::Vec2f screenPoint, cv::Vec2f initial, cv::Vec2f& display) {
  return invertMapPoint(map, screenPoint, initial, display, kMapInversionIterations, kMapInversionTolerance);
}

void printRect(const char* label, const ScanoutArea& r) {
  std::printf("%s %lld %lld %lld %lld\n", label, (long long)r.x, (long long)r.y, (long long)r.width,
              (long long)r.height);
}

}  // namespace

// Affine per axis: a position relative to the source rectangle keeps its fraction in the
// destination. E.g. source x 3, width 2154 and destination x 0, width 2160 send 3 to 0 and 1080 to
// 2160 * 1077 / 2154 = 1080. A zero-sized source returns the point unchanged rather than dividing
// by zero.
cv::Vec2f scaleToScanout(cv::Vec2f p, const ScanoutArea& src, const ScanoutArea& dst) {
  if (src.width == 0 || src.height == 0) return p;
  return cv::Vec2f(float(dst.x) + float(dst.width) * ((p[0] - float(src.x)) / float(src.width)),
                   float(dst.y) + float(dst.height) * ((p[1] - float(src.y)) / float(src.height)));
}

// Tenths, rounded half away from zero, then stored as two's complement. E.g. -1.25 gives
// lround(-12.5) = -13 and the bits 65523, which an int16 reader reads back as -13.
uint16_t layoutFixedPoint(float position) {
  return static_cast<uint16_t>(static_cast<int32_t>(std::lround(10.0f * position)));
}

bool measureTextLineAngles(const cv::Mat& map, cv::Vec2f initialLeft, cv::Vec2f initialRight,
                           float& angleLeft, float& angleRight, std::string* error) {
  const cv::Vec2f centre(kVirtualScreenWidth * 0.5f, kVirtualScreenHeight * 0.5f);
  // The probe lies 20 pixels along a screen text line, so the display vector from centre to probe
  // shows how that line is tilted on each eye.
  const cv::Vec2f probe = centre + cv::Vec2f(20.0f, 0.0f);
  std::printf("center src %f %f\n", centre[0], centre[1]);
  std::printf("center src + dx %f %f\n", probe[0], probe[1]);
  std::printf("initialLeft %f %f\n", initialLeft[0], initialLeft[1]);
  std::printf("initialRight %f %f\n", initialRight[0], initialRight[1]);
  std::printf("\n\n");

  struct Search {
    const char* label;
    cv::Vec2f target, initial, found;
    bool ok;
  } searches[] = {{"left centerDst", centre, initialLeft, {}, false},
                  {"left dxDst", probe, initialLeft, {}, false},
                  {"right centerDst", centre, initialRight, {}, false},
                  {"right dxDst", probe, initialRight, {}, false}};
  bool all = true;
  // All four searches run even after a failure, so every point that was found is still printed.
  for (Search& s : searches) {
    s.ok = findOnDisplay(map, s.target, s.initial, s.found);
    if (s.ok) std::printf("%s %f %f\n", s.label, s.found[0], s.found[1]);
    all = all && s.ok;
  }
  if (!all) return Fail(error, "Error created center point mapping. Cannot create font.");

  // The display y axis points down, so a vector like (10, 0.524) gives atan2 of about 3 degrees,
  // which is a line falling to the right on screen.
  const cv::Vec2f left = searches[1].found - searches[0].found;
  const cv::Vec2f right = searches[3].found - searches[2].found;
  angleLeft = std::atan2(left[1], left[0]) * kDegreesPerRadian;
  angleRight = std::atan2(right[1], right[0]) * kDegreesPerRadian;
  std::printf("rotation angle left %f\n", angleLeft);
  std::printf("rotation angle right %f\n", angleRight);
  return true;
}

bool writeTerminalLayout(const std::string& path, int columns, int rows, const cv::Mat& map,
                         cv::Vec2f initialLeft, cv::Vec2f initialRight, bool scan,
                         const ScanoutScaling scaling[2], std::string* error) {
  std::printf("Creating terminal output...\n");
  // The whole file is assembled in memory (at most 28 bytes per cell) and written at once.
  std::vector<uint8_t> bytes = {'Y', 'T', 'R', 'V', 1, 0, 0, 0};
  // 8 bytes of signature and version, then columns and rows as little-endian 16-bit values: a
  // 12-byte header.
  appendU16LE(bytes, static_cast<uint16_t>(columns));
  appendU16LE(bytes, static_cast<uint16_t>(rows));
  bytes.reserve(bytes.size() + kLayoutRecordBytes * size_t(columns) * size_t(rows));

  // Zeroed and left unused when scan-out scaling is off.
  EyeScanoutAreas rects[2] = {};
  if (scan) {
    std::printf("Scanout Scaling\n");
    for (int eye = 0; eye < 2; ++eye) {
      rects[eye] = ScanoutAreasOf(scaling[eye]);
      std::printf("eye %d\n", eye);
      printRect("red src", rects[eye].redSrc);
      printRect("red dst", rects[eye].redDst);
      printRect("blue src", rects[eye].blueSrc);
      printRect("blue dst", rects[eye].blueDst);
    }
  }

  int valid = 0, invalid = 0;
  // Records are written in row-major order, so cell (i, j) is record i * columns + j.
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      // ((j + 0.5) * 1024) / columns, in this order, in single precision.
      const cv::Vec2f target((float(j) + 0.5f) * kVirtualScreenWidth / float(columns),
                             (float(i) + 0.5f) * kVirtualScreenHeight / float(rows));
      cv::Vec2f green[2];
      // A cell is valid only when both eyes find it; the right eye is not searched once the left
      // fails, and an invalid record stays all zeros, flag included.
      const bool found = findOnDisplay(map, target, initialLeft, green[0]) &&
                         findOnDisplay(map, target, initialRight, green[1]);
      // Points at the 28 zero bytes just appended. The pointer is used only before the next
      // insert, which could move the buffer.
      uint8_t* record = &*bytes.insert(bytes.end(), kLayoutRecordBytes, 0);
      if (found) {
        cv::Vec2f channel[3][2];  // [red, green, blue][eye]
        for (int eye = 0; eye < 2; ++eye) {
          channel[1][eye] = green[eye];
          channel[0][eye] = scan ? scaleToScanout(green[eye], rects[eye].redSrc, rects[eye].redDst) : green[eye];
          channel[2][eye] = scan ? scaleToScanout(green[eye], rects[eye].blueSrc, rects[eye].blueDst) : green[eye];
        }
        for (int c = 0; c < 3; ++c) {
          for (int axis = 0; axis < 2; ++axis) {
            for (int eye = 0; eye < 2; ++eye) {
              const uint16_t value = layoutFixedPoint(channel[c][eye][axis]);
              // Field order within a record: channel (8 bytes), then axis (4 bytes), then eye (2
              // bytes), each value little-endian; e.g. green y of the right eye is at 8 + 4 + 2 =
              // 14.
              const size_t at = static_cast<size_t>(8 * c + 4 * axis + 2 * eye);
              record[at] = static_cast<uint8_t>(value & 0xFF);
              record[at + 1] = static_cast<uint8_t>(value >> 8);
            }
          }
        }
        record[24] = 1;
        ++valid;
      } else {
        ++invalid;
      }
    }
  }

  // The whole buffer goes out in one atomic write; on failure the valid and invalid counts are not
  // printed.
  if (!WriteFileAtomically(path, reinterpret_cast<const char*>(bytes.data()), bytes.size()))
    return Fail(error, "Error. Could not output terminal file");
  std::printf("Wrote %s. valid: %d invalid %d\n", path.c_str(), valid, invalid);
  return true;
}

}  // namespace tessen
