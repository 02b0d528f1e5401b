// Bit-code dot images: the images shown to the camera so that every photographed dot can be
// told apart by the code word of its ID.
//
// For a pattern of N dots, B = ceil(log2(N + 1)) code bits. The dot with ID n has
//   code = n + 1, parity = popcount(code) mod 2, word = code | (parity << B)  (16 bits),
// so every word has an even, non-zero number of set bits. Bit image i (0..B) shows the dots
// whose word has bit i set; bit image B carries the parity. At most 32,767 dots fit.
//
// Files, per channel name c ("red", "green", "blue") in the folders "left" and "right":
//   bb_darts_<c>_all.png (every dot) and bb_darts_<c>_<i>.png for i = 0..B,
// each H rows by 2W columns, black except for the dots drawn in channel c: at (x, H - y) in the
// left half for the left eye, at (W + x, H - y) in the right half for the right eye.
#pragma once

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "base/input_limits.h"
#include "calibration/pattern/dot_pattern.h"

namespace tessen {

constexpr int kMaxBitCodeDots = kMaxPatternDots;

// B, the number of code bits for N dots: the binary digits of N, the largest code word,
//   B = ceil(log2(N + 1)) = floor(log2 N) + 1     for N >= 1;   0 for N <= 0.
// Every count of bits and bit images of the pattern is expressed through it.
int bitCodeBits(int dotCount);

// The 16-bit word of the dot with ID `id` when there are B code bits.
uint16_t bitCodeWord(int id, int bits);

// Draws a dot of radius r centred at (cx, cy) into channel `channel` (0 red, 1 green, 2 blue) of
// an 8-bit 3-sample image stored blue, green, red. For integer offsets (i, j) with
// |i|, |j| <= ceil(r) and d = sqrt(i^2 + j^2) <= r, the pixel at column floor(cx + i) and row
// floor(cy + j) (when inside the image) becomes 0 except for the channel's sample, which gets
// round-half-even(float(255 t)) with t = clamp((r - d) / ((1 - fullFraction) r), 0, 1): full
// intensity out to fullFraction * r, then falling linearly to 0 at r.
void drawDot(cv::Mat& image, double cx, double cy, float radius, double fullFraction, int channel);

// The all-black image of 2W x H (every eye and channel shows it for its black frame), written in
// the output folder itself.
inline constexpr const char* kBlackImageName = "bb_black.png";

// The paths of every file writeBitCodeImages writes for `dotCount` dots (at most
// kMaxBitCodeDots counted), so that they can be checked before any is written.
std::vector<std::string> bitCodeImagePaths(const std::string& outputFolder, int dotCount);

// Writes the black image (kBlackImageName) into outputFolder, then every file of every channel
// and eye into outputFolder/left and outputFolder/right, creating the folders and any missing
// parents. The dot radius is (dotDiameter | 1) / 2.
// The images of a channel are drawn and encoded in parallel, each written whole through a
// temporary renamed into place (a failed write keeps any previous file); after each channel one
// line per eye reports the images written, for an eye whose images of the channel were all
// written.
// Returns false, with the message in `error`, when the folders cannot be made, a side of the size
// is not 1 to kMaxDisplaySidePixels or the pattern has more than kMaxBitCodeDots dots (nothing
// written), or when an image file could not be written (one line for each such file; the other
// files are still written).
bool writeBitCodeImages(const DotPattern& pattern, const std::string& outputFolder, int W, int H, int dotDiameter,
                        std::string* error);

}  // namespace tessen
