// The width and height an image file's header states, read without decoding its pixels, for
// every format the image library decodes.
//
// The image library picks its decoder by the file's first bytes, not by its name, and its
// decoders allocate the whole picture from the header's size before they read a pixel: a 25 MB
// Radiance file of 20000 x 20000 pixels decodes to 4.8 GB. So the program reads the size itself,
// from the same bytes the decoder would take it from, and decodes only a file whose size it has
// read (image_file.h).
#pragma once

#include <cstdint>

namespace tessen {

// The formats whose header is read, each known by its first bytes as the image library knows it.
enum class ImageHeaderFormat {
  kNone,       // none of these, or a header that cannot be read
  kPng,        // 89 "PNG" 0D 0A 1A 0A, then IHDR
  kJpeg,       // FF D8 FF: the first frame header (SOFn) past the markers before it
  kBmp,        // "BM"
  kTiff,       // "II*\0" or "MM\0*": the first directory's ImageWidth and ImageLength
  kWebp,       // "RIFF" .... "WEBP" with a VP8X, VP8L or VP8 chunk first
  kPnm,        // "P1" to "P6" (PBM, PGM, PPM)
  kPam,        // "P7": the WIDTH and HEIGHT lines before ENDHDR
  kPfm,        // "PF" or "Pf"
  kSunRaster,  // 59 A6 6A 95
  kRadiance,   // "#?RGBE" or "#?RADIANCE": the "-Y <h> +X <w>" line after the format line
  kOpenExr,    // 76 2F 31 01: the "dataWindow" attribute of the first part
  kJpeg2000,   // a JP2 file (its first "jp2c" box) or a bare codestream: the SIZ marker
};

struct ImageHeaderSize {
  ImageHeaderFormat format = ImageHeaderFormat::kNone;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The size stated by the header of the open regular file `fd` (read with pread; the file
// position is not used). kNone for a file in no format above, for a header that is cut short
// or contradicts itself (two different widths), for one naming no size or a side of 0 or past
// 2^31 - 1, and for files the program does not take although the image library might decode
// them: deep-data OpenEXR, JPEG 2000 with more than four components, and any file carrying the
// DICOM mark ("DICM" at byte 128), which a decoder of its own would claim.
ImageHeaderSize ReadImageHeaderSize(int fd);

}  // namespace tessen
