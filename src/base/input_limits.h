// The largest sizes tessen accepts from its files and command line.
//
// A few bytes of input can name a display, pattern or terminal whose buffers would take
// gigabytes or whose work would take hours. No real headset or calibration setup comes near
// these limits (today's panels are at most about 4K per eye); each operation refuses a size
// beyond them, with a message naming the limit, before it allocates anything for it.
//
// Peak memory at the limits (/usr/bin/time -f %M, one process each, Release build):
//   /predistort, 8192 x 8192 eyes, 1920 x 1080 input:          1.51 GB (a 1.07 GB map)
//   /maketerminal, 8192 x 8192 eyes, 1024 x 1024 cells:         1.13 GB
//   /generatedotpattern 8192 8192 32767 0:                        67 MB
//   /dotpatterntobinary, /dotpatterntojson of 32,767 dots:        68 MB
//   /bitcodeimages of an 8192 x 8192 pattern of 32,767 dots:     0.86 GB (two 400 MB images in flight)
#pragma once

namespace tessen {

// Width and height, in pixels, of one eye's display (the HMD file's "device" section) and of a
// dot pattern's area (one eye's display).
constexpr int kMaxDisplaySidePixels = 8192;

// Columns and rows of a terminal grid (/terminalsize).
constexpr int kMaxTerminalCells = 1024;

// Dots of a pattern: the 16-bit code word of the bit-code images holds at most 32,767 IDs.
constexpr int kMaxPatternDots = 32767;

// A generated pattern has at least this many candidate pixels per dot. Denser patterns cannot be
// told apart in a photograph, and placing them runs for minutes as the minimum distance shrinks.
constexpr int kMinPixelsPerPatternDot = 16;

// Width and height of an image that an operation reads and decodes whole: the input of
// /predistort (each frame of a folder too) and of /undistort, and an eyeball camera's images
// (the camera file's size, and so every capture). The size is taken from the file's header
// before its pixels are decoded (image_file.h), so a small file that names a huge image costs
// no memory. No headset picture or calibration camera comes near it: a 16-bit RGBA image of
// 8192 x 8192 is 512 MB decoded.
constexpr int kMaxImageSidePixels = 8192;

}  // namespace tessen
