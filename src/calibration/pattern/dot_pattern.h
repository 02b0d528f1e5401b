// The calibration dot pattern: the dot positions on one eye's display area, and its two file forms.
//
// A dot's ID is its index in `dots`. x grows to the right and y grows upward from the bottom edge
// of the area (the bit-code images draw a dot at row height - y).
//
// JSON form:   { "resolution": [width, height], "dots": [[x0, y0], [x1, y1], ...] }
// Binary form (little-endian, no resolution):
//              int32 N, then N records of two IEEE-754 doubles (x, y): 4 + 16 N bytes.
#pragma once

#include <opencv2/core/types.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace tessen {

struct DotPattern {
  int32_t width = 0;   // pixels of the display area the pattern covers (one eye)
  int32_t height = 0;
  std::vector<cv::Point2d> dots;
};

// A pattern without a size: "resolution" [0, 0], what /dotpatterntojson writes for a binary
// pattern (which carries none) given no size. It converts back to the binary form, but cannot be
// drawn or calibrated with (CheckDotPatternHasSize).
bool HasNoSize(const DotPattern& pattern);

// Reads the JSON form. "resolution" must be an array of exactly two integers and "dots" a
// non-empty array whose elements are arrays of numbers ([x, y]; a missing y reads as 0; further
// elements are ignored). A pattern with a size must have sides of 1 to kMaxDisplaySidePixels, at
// most kMaxPatternDots dots (base/input_limits.h) and every dot inside the resolution:
// 0 <= x <= width, 0 <= y <= height; one without (HasNoSize) is held to none of these. On
// failure false, with `error` (base/error.h) saying why and an empty dot list; width and height
// are then left as they were. The error's second line gives the reason: a missing file or
// folder, text that is not JSON, a size beyond the limits, a dot outside the resolution.
bool readDotPatternJson(DotPattern& pattern, const std::string& path, std::string* error);

// For the readers that draw or calibrate with a pattern read from `path` (/bitcodeimages,
// /calibrate, /simulatecapture): false, with `error` saying why, for a pattern without a size,
// with a side outside 1 to kMaxDisplaySidePixels or with more than kMaxPatternDots dots.
bool CheckDotPatternHasSize(const DotPattern& pattern, const std::string& path, std::string* error);

// The JSON form as text, from the styled writer; an empty dot list is written as "dots": null.
std::string dotPatternJsonText(const DotPattern& pattern);

// Writes dotPatternJsonText through a temporary file renamed over `path`, so that a failed write
// keeps any previous file. A pattern that readDotPatternJson would not accept back is refused (false,
// with `error`) and nothing is written: one without dots, with a dot whose x or y is not a finite
// number, or, when it has a size, with a size beyond the limits or a dot outside the resolution.
// A pattern without a size (HasNoSize) is written as it is; the caller warns that it has none.
bool writeDotPatternJson(const DotPattern& pattern, const std::string& path, std::string* error);

// Reads the binary form; width and height come from the caller. A count that is negative or
// larger than the file's remaining bytes can hold is refused before anything is allocated.
// On failure false, with `error` saying why and an empty dot list.
bool readDotPatternBinary(DotPattern& pattern, const std::string& path, int32_t width, int32_t height,
                          std::string* error);

// Writes the binary form, refusing the same patterns as writeDotPatternJson and written the same
// all-or-nothing way. False, with `error`, when the pattern is refused or the file cannot be
// written.
bool writeDotPatternBinary(const DotPattern& pattern, const std::string& path, std::string* error);

}  // namespace tessen
