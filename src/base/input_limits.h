// The largest sizes tessen accepts from its files and command line.
//
// A few bytes of input can name a display, pattern or terminal whose buffers would take
// gigabytes or whose work would take hours. No real headset or calibration setup comes near
// these limits (today's panels are at most about 4K per eye); each operation refuses a size
// beyond them, with a message naming the limit, before it allocates anything for it.
//
// Peak memory at the limits (/usr/bin/time -f %M, one process each):
//   /predistort of an 8192 x 8192 eye display:            about 1.7 GB (a 1.07 GB map)
//   /maketerminal, 8192 x 8192 display, 1024 x 1024 cells: about 1.2 GB
//   /bitcodeimages of an 8192 x 8192 pattern:              one 8192 x 16384 colour image
//                                                          (400 MB) per worker thread, and its PNG
#pragma once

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
