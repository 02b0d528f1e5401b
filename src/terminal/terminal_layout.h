// The terminal layout: where each character cell of the terminal grid lands on both eyes'
// displays, found by inverting the distortion map of the virtual screen.
#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "hmd/eye_calibration.h"

namespace tessen {

// The flat virtual screen ("undistorted space") the terminal grid covers, in pixels.
constexpr float kVirtualScreenWidth = 1024.0f;
constexpr float kVirtualScreenHeight = 640.0f;
// Every inversion of the map: at most this many Newton steps, to this distance on the screen.
constexpr int kMapInversionIterations = 20;
constexpr float kMapInversionTolerance = 0.001f;

// Where a colour channel's sample of a green position p goes on the panel:
// dst.xy + dst.size * (p - src.xy) / src.size, in single precision. A source rectangle of zero
// width or height describes no scaling, and p is kept.
cv::Vec2f scaleToScanout(cv::Vec2f p, const ScanoutArea& src, const ScanoutArea& dst);

// Low 16 bits of round(10 * position), halves away from zero: tenths of a display pixel.
uint16_t layoutFixedPoint(float position);

// The angle in degrees at which a horizontal text line runs on each eye's display: the
// direction from the display position of the screen centre (512, 320) to that of (532, 320),
// atan2(dy, dx) * 57.29578 in single precision. `map` is the side-by-side distortion map
// (display pixel -> virtual screen position); the searches start at initialLeft / initialRight.
// Prints the probes, the positions found and the angles; false, with `error` (base/error.h)
// "Error created center point mapping. Cannot create font.", when any of the four positions is
// not found.
bool measureTextLineAngles(const cv::Mat& map, cv::Vec2f initialLeft, cv::Vec2f initialRight,
                           float& angleLeft, float& angleRight, std::string* error);

// Writes the layout file of a columns x rows terminal. Little-endian layout:
//
//   0    "YTRV", version 1, three zero bytes, u16 columns, u16 rows
//   12   28-byte records, row by row, each row from column 0: u16 red x left, red x right,
//        red y left, red y right, then the same for green and blue (layoutFixedPoint of the
//        side-by-side display position of the cell centre), u8 valid, three zero bytes
//
// A cell whose centre the inversion does not find on the left eye, or then on the right eye,
// is not valid and its record is all zero. Red and blue equal green unless `scan` is set; then
// `scaling` (one per eye) moves them. True when written; false with `error` (base/error.h)
// "Error. Could not output terminal file" otherwise (no partial file is left).
bool writeTerminalLayout(const std::string& path, int columns, int rows, const cv::Mat& map,
                         cv::Vec2f initialLeft, cv::Vec2f initialRight, bool scan,
                         const ScanoutScaling scaling[2], std::string* error);

}  // namespace tessen
