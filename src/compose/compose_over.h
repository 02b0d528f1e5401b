// `/over`: alpha-composite an RGBA foreground, centred, over a background image.
#pragma once

#include <string>

namespace tessen {

// Source-over on straight alpha, in 32-bit float on values scaled to 0..1:
//   ao = af + ab (1 - af)
//   Co = (Cf af + Cb ab (1 - af)) / ao    (0 where ao <= 1e-6f)
// then back to 8 bits (x 255, rounded, saturated).
//
// The foreground (read as stored) must have 4 channels; the background may be grey, BGR or
// BGRA, both 8 bits per channel. The foreground is centred: it starts at column
// (background width - foreground width) / 2 and row (background height - foreground height) / 2,
// divisions truncating toward zero, and is cropped to the background; the rest of the output
// keeps the background. The output has the background's size, 4 channels when the background
// had 4 and 3 otherwise.
//
// Messages carry no "ERROR:" prefix. Returns 0 when the output was written, 1 after printing
// why it was not; a failed write leaves any earlier file at the output path untouched.
int ComposeOver(const std::string& foregroundFilename, const std::string& backgroundFilename,
                const std::string& outputImageFilename);

}  // namespace tessen
