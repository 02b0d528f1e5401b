#include "base/image_header.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace tessen {

namespace {

// Reads at absolute offsets of an open file through one cached block, so that walking a JPEG's
// markers or a TIFF directory byte by byte costs one system call per block. Short reads count
// as failures.
class HeaderBytes {
 public:
  explicit HeaderBytes(int fd) : fd_(fd) {}

  bool Read(uint64_t at, void* out, size_t n) {
    if (at > kMaxOffset || n > kMaxOffset) return false;
    if (n > sizeof block_) return Pread(at, out, n) == static_cast<ssize_t>(n);
    if (at < blockStart_ || at + n > blockStart_ + blockSize_) {
      const ssize_t got = Pread(at, block_, sizeof block_);
      if (got < 0) return false;
      blockStart_ = at;
      blockSize_ = static_cast<size_t>(got);
      if (n > blockSize_) return false;
    }
    std::memcpy(out, block_ + (at - blockStart_), n);
    return true;
  }
  bool Byte(uint64_t at, uint32_t& v) { return Number(at, 1, false, v); }
  bool Big16(uint64_t at, uint32_t& v) { return Number(at, 2, false, v); }
  bool Big32(uint64_t at, uint32_t& v) { return Number(at, 4, false, v); }
  bool Little16(uint64_t at, uint32_t& v) { return Number(at, 2, true, v); }
  bool Little32(uint64_t at, uint32_t& v) { return Number(at, 4, true, v); }
  bool Number(uint64_t at, int n, bool little, uint32_t& v) {
    unsigned char b[4];
    if (!Read(at, b, static_cast<size_t>(n))) return false;
    v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b[little ? n - 1 - i : i];
    return true;
  }
  bool Starts(uint64_t at, const char* magic, size_t n) {
    char head[16];
    return n <= sizeof head && Read(at, head, n) && std::memcmp(head, magic, n) == 0;
  }
  // Up to `n` bytes from `at` (fewer at the end of the file); the count read.
  size_t ReadUpTo(uint64_t at, char* out, size_t n) {
    const ssize_t got = Pread(at, out, n);
    return got < 0 ? 0 : static_cast<size_t>(got);
  }

 private:
  static constexpr uint64_t kMaxOffset = uint64_t(1) << 62;

  ssize_t Pread(uint64_t at, void* out, size_t n) const {
    size_t done = 0;
    while (done < n) {
      const ssize_t got = ::pread(fd_, static_cast<char*>(out) + done, n - done, static_cast<off_t>(at + done));
      if (got < 0) return -1;
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
  }

  int fd_;
  unsigned char block_[1 << 16];
  uint64_t blockStart_ = 0;
  size_t blockSize_ = 0;
};

using Format = ImageHeaderFormat;

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

bool Png(HeaderBytes& f, uint32_t& w, uint32_t& h) {
  // libpng takes IHDR only as the first chunk.
  return f.Starts(0, "\x89PNG\r\n\x1a\n", 8) && f.Starts(12, "IHDR", 4) && f.Big32(16, w) && f.Big32(20, h);
}

// The markers as the JPEG library reads them up to the first frame header: bytes other than FF
// between markers are skipped (a warning there, not an error), as are fill bytes and FF 00.
bool Jpeg(HeaderBytes& f, uint32_t& w, uint32_t& h) {
  if (!f.Starts(0, "\xFF\xD8\xFF", 3)) return false;
  uint64_t at = 2;
  for (int markers = 0; markers < 1000000; ++markers) {
    uint32_t c;
    do {  // anything up to the next FF
      if (!f.Byte(at++, c)) return false;
    } while (c != 0xFF);
    do {  // fill bytes
      if (!f.Byte(at++, c)) return false;
    } while (c == 0xFF);
    if (c == 0x00) continue;                                      // a stuffed zero, not a marker
    if (c == 0x01 || (c >= 0xD0 && c <= 0xD7)) continue;          // markers without a length
    if (c == 0xD8 || c == 0xD9 || c == 0xDA) return false;        // a second start, the end or a scan
    uint32_t length;
    if (!f.Big16(at, length) || length < 2) return false;
    const bool frame = c >= 0xC0 && c <= 0xCF && c != 0xC4 && c != 0xC8 && c != 0xCC;
    if (frame) return f.Big16(at + 3, h) && f.Big16(at + 5, w);
    at += length;
  }
  return false;
}

bool Bmp(HeaderBytes& f, uint32_t& w, uint32_t& h) {
  uint32_t info;
  if (!f.Starts(0, "BM", 2) || !f.Little32(14, info)) return false;
  if (info == 12) return f.Little16(18, w) && f.Little16(20, h);
  if (info < 36 || !f.Little32(18, w) || !f.Little32(22, h)) return false;
  // Both are signed; a negative height means rows from the top.
  const auto magnitude = [](uint32_t v) {
    const int64_t s = static_cast<int32_t>(v);
    return static_cast<uint32_t>(s < 0 ? -s : s);
  };
  w = magnitude(w);
  h = magnitude(h);
  return true;
}

// The first directory's ImageWidth (256) and ImageLength (257), each one value of an integer
// type the TIFF library converts; a tag given twice with two values is refused.
bool Tiff(HeaderBytes& f, uint32_t& w, uint32_t& h) {
  bool little;
  if (f.Starts(0, "II*\0", 4)) {
    little = true;
  } else if (f.Starts(0, "MM\0*", 4)) {
    little = false;
  } else {
    return false;
  }
  uint32_t directory, entries;
  if (!f.Number(4, 4, little, directory) || !f.Number(directory, 2, little, entries)) return false;
  bool have[2] = {false, false};
  uint32_t size[2] = {0, 0};
  for (uint32_t i = 0; i < entries; ++i) {
    const uint64_t entry = uint64_t(directory) + 2 + 12 * uint64_t(i);
    uint32_t tag, type, count, value;
    if (!f.Number(entry, 2, little, tag)) return false;
    if (tag != 256 && tag != 257) continue;
    if (!f.Number(entry + 2, 2, little, type) || !f.Number(entry + 4, 4, little, count) || count != 1) return false;
    bool isSigned = false;
    switch (type) {
      case 6:  // SBYTE
        isSigned = true;
        [[fallthrough]];
      case 1:  // BYTE
        if (!f.Number(entry + 8, 1, little, value)) return false;
        if (isSigned && value >= 0x80) return false;
        break;
      case 8:  // SSHORT
        isSigned = true;
        [[fallthrough]];
      case 3:  // SHORT
        if (!f.Number(entry + 8, 2, little, value)) return false;
        if (isSigned && value >= 0x8000) return false;
        break;
      case 9:  // SLONG
        isSigned = true;
        [[fallthrough]];
      case 4:  // LONG
        if (!f.Number(entry + 8, 4, little, value)) return false;
        if (isSigned && value >= 0x80000000u) return false;
        break;
      default:
        return false;
    }
    const int k = tag - 256;
    if (have[k] && size[k] != value) return false;
    have[k] = true;
    size[k] = value;
  }
  w = size[0];
  h = size[1];
  return have[0] && have[1];
}

bool Webp(HeaderBytes& f, uint32_t& w, uint32_t& h) {
  if (!f.Starts(0, "RIFF", 4) || !f.Starts(8, "WEBP", 4)) return false;
  if (f.Starts(12, "VP8X", 4)) {
    uint32_t a, b;
    if (!f.Number(24, 3, true, a) || !f.Number(27, 3, true, b)) return false;
    w = a + 1;
    h = b + 1;
    return true;
  }
  if (f.Starts(12, "VP8L", 4)) {
    uint32_t signature, bits;
    if (!f.Byte(20, signature) || signature != 0x2F || !f.Little32(21, bits)) return false;
    w = (bits & 0x3FFF) + 1;
    h = ((bits >> 14) & 0x3FFF) + 1;
    return true;
  }
  if (f.Starts(12, "VP8 ", 4)) {
    if (!f.Starts(23, "\x9D\x01\x2A", 3) || !f.Little16(26, w) || !f.Little16(28, h)) return false;
    w &= 0x3FFF;  // the top two bits are a scaling hint
    h &= 0x3FFF;
    return true;
  }
  return false;
}

// The first bytes of a text header: up to 4 KiB, or the file's length.
std::string TextHead(HeaderBytes& f) {
  std::string head(4096, '\0');
  head.resize(f.ReadUpTo(0, &head[0], head.size()));
  return head;
}

// A decimal number of digits alone starting at `at` (which is moved past it); false for none,
// for one of 2^32 or more, and for one that runs to the end of `text`, which may cut it short
// (and the decoders, too, fail on a number that ends the file).
bool Decimal(const std::string& text, size_t& at, uint32_t& value) {
  if (at >= text.size() || !IsDigit(text[at])) return false;
  uint64_t v = 0;
  while (at < text.size() && IsDigit(text[at])) {
    v = v * 10 + static_cast<uint64_t>(text[at++] - '0');
    if (v > 0xFFFFFFFFu) return false;
  }
  value = static_cast<uint32_t>(v);
  return at < text.size();
}

// "P1" to "P6", read as the decoder reads its numbers: from byte 2, blanks and comments (from
// '#' to a CR or LF, and the byte after that) before each number, and the byte after the
// digits taken with them, so that "7#5" is 7 and 5.
bool Pnm(HeaderBytes& f, uint32_t& w, uint32_t& h) {
  const std::string head = TextHead(f);
  if (head.size() < 3 || head[0] != 'P' || head[1] < '1' || head[1] > '6' || !IsBlank(head[2])) return false;
  size_t at = 2;
  for (uint32_t* value : {&w, &h}) {
    const auto byte = [&]() { return at < head.size() ? static_cast<unsigned char>(head[at++]) : -1; };
    int c = byte();
    while (!IsDigit(c)) {
      if (c == '#') {
        do {
          c = byte();
        } while (c != '\n' && c != '\r' && c != -1);
        c = byte();
      } else if (IsBlank(c)) {
        while (IsBlank(c)) c = byte();
      } else {
        return false;  // also the end of what was read
      }
    }
    --at;
    if (!Decimal(head, at, *value)) return false;
    ++at;  // the byte that ended the number
  }
  return true;
}

// "PF" (colour) or "Pf" (grey), one blank, then width and height each followed by one blank.
bool Pfm(HeaderBytes& f, uint32_t& w, uint32_t& h) {
  const std::string head = TextHead(f);
  if (head.size() < 3 || head[0] != 'P' || (head[1] != 'F' && head[1] != 'f') || !IsBlank(head[2])) return false;
  size_t at = 3;
  for (uint32_t* value : {&w, &h}) {
    if (!Decimal(head, at, *value) || at >= head.size() || !IsBlank(head[at])) return false;
    ++at;
  }
  return true;
}

// "P7" and lines of a key and a value up to "ENDHDR"; WIDTH and HEIGHT (any case, and any key
// that begins so, in case the decoder matches only the start) each exactly once.
bool Pam(HeaderBytes& f, uint32_t& w, uint32_t& h) {
  const std::string head = TextHead(f);
  if (head.size() < 3 || head[0] != 'P' || head[1] != '7' || !IsBlank(head[2])) return false;
  bool have[2] = {false, false};
  size_t at = 3;
  while (at < head.size()) {
    const size_t end = head.find('\n', at);
    if (end == std::string::npos) return false;  // the header goes on past what was read
    const std::string line = head.substr(at, end - at) + "\n";
    at = end + 1;
    size_t k = 0;
    while (k < line.size() && IsBlank(line[k])) ++k;
    if (line[k] == '#') continue;
    if (line.size() > 300) return false;  // no line of a real header; the decoder may cut it
    std::string key;
    while (k < line.size() && !IsBlank(line[k])) key += static_cast<char>(std::toupper(static_cast<unsigned char>(line[k++])));
    if (key.rfind("ENDHDR", 0) == 0) return have[0] && have[1];
    const int which = key.rfind("WIDTH", 0) == 0 ? 0 : key.rfind("HEIGHT", 0) == 0 ? 1 : -1;
    if (which < 0) continue;
    while (k < line.size() && IsBlank(line[k])) ++k;
    uint32_t value;
    if (have[which] || !Decimal(line, k, value)) return false;
    while (k < line.size() && IsBlank(line[k])) ++k;
    if (k != line.size()) return false;
    have[which] = true;
    (which == 0 ? w : h) = value;
  }
  return false;  // no ENDHDR in the first 4 KiB
}

bool SunRaster(HeaderBytes& f, uint32_t& w, uint32_t& h) {
  return f.Starts(0, "\x59\xA6\x6A\x95", 4) && f.Big32(4, w) && f.Big32(8, h);
}

// The Radiance reader's own walk: the header read as fgets reads it into a 128-byte buffer (so
// a long line comes in pieces), lines up to the exact line "FORMAT=32-bit_rle_rgbe", then an
// empty line, then "-Y <height> +X <width>" (the only orientation it reads).
bool Radiance(HeaderBytes& f, uint32_t& w, uint32_t& h) {
  if (!f.Starts(0, "#?RGBE", 6) && !f.Starts(0, "#?RADIANCE", 10)) return false;
  uint64_t at = 0;
  char piece[128];
  const auto next = [&]() {
    size_t n = 0;
    uint32_t c;
    while (n < sizeof piece - 1 && f.Byte(at, c)) {
      ++at;
      piece[n++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    piece[n] = '\0';
    return n > 0;
  };
  if (!next()) return false;
  for (int lines = 0;; ++lines) {
    if (lines > 1000 || piece[0] == '\0' || piece[0] == '\n') return false;
    if (std::strcmp(piece, "FORMAT=32-bit_rle_rgbe\n") == 0) break;
    if (!next()) return false;
  }
  if (!next() || std::strcmp(piece, "\n") != 0 || !next()) return false;
  int height = 0, width = 0;
  if (std::sscanf(piece, "-Y %d +X %d", &height, &width) < 2 || height < 0 || width < 0) return false;
  w = static_cast<uint32_t>(width);
  h = static_cast<uint32_t>(height);
  return true;
}

// The attributes of the first header (name, type name, byte count, value), up to the empty name
// that ends it: the data window, a box of four 32-bit integers, gives the size.
bool OpenExr(HeaderBytes& f, uint32_t& w, uint32_t& h) {
  uint32_t version;
  if (!f.Starts(0, "\x76\x2F\x31\x01", 4) || !f.Little32(4, version)) return false;
  if ((version & 0xFF) != 2 || (version & 0x800) != 0) return false;  // another version, or deep data
  uint64_t at = 8;
  const auto text = [&](std::string& out) {  // a name of at most 255 characters and its NUL
    out.clear();
    for (uint32_t c; f.Byte(at++, c);) {
      if (c == 0) return true;
      if (out.size() == 255) return false;
      out += static_cast<char>(c);
    }
    return false;
  };
  std::string name, type;
  bool found = false;
  for (int attributes = 0; attributes < 10000; ++attributes) {
    if (!text(name)) return false;
    if (name.empty()) return found;
    uint32_t size;
    if (!text(type) || !f.Little32(at, size)) return false;
    at += 4;
    if (name == "dataWindow") {
      uint32_t box[4];
      if (found || type != "box2i" || size != 16) return false;
      for (int k = 0; k < 4; ++k) {
        if (!f.Little32(at + 4 * k, box[k])) return false;
      }
      const int64_t width = int64_t(static_cast<int32_t>(box[2])) - static_cast<int32_t>(box[0]) + 1;
      const int64_t height = int64_t(static_cast<int32_t>(box[3])) - static_cast<int32_t>(box[1]) + 1;
      if (width <= 0 || height <= 0 || width > 0xFFFFFFFF || height > 0xFFFFFFFF) return false;
      w = static_cast<uint32_t>(width);
      h = static_cast<uint32_t>(height);
      found = true;
    }
    at += size;
  }
  return false;
}

// A JPEG 2000 codestream at `at`: SOC, then SIZ with the reference grid's extent and offset.
bool Jpeg2000Codestream(HeaderBytes& f, uint64_t at, uint32_t& w, uint32_t& h) {
  uint32_t xs, ys, xo, yo, components;
  if (!f.Starts(at, "\xFF\x4F\xFF\x51", 4) || !f.Big32(at + 8, xs) || !f.Big32(at + 12, ys) ||
      !f.Big32(at + 16, xo) || !f.Big32(at + 20, yo) || !f.Big16(at + 40, components)) {
    return false;
  }
  // Each component is decoded to a whole plane of its own; the image library takes up to four.
  if (xo >= xs || yo >= ys || components == 0 || components > 4) return false;
  w = xs - xo;
  h = ys - yo;
  return true;
}

// A JP2 file: boxes after the signature up to the first contiguous codestream box ("jp2c").
bool Jpeg2000(HeaderBytes& f, uint32_t& w, uint32_t& h) {
  if (Jpeg2000Codestream(f, 0, w, h)) return true;
  if (!f.Starts(0, "\0\0\0\x0CjP  \r\n\x87\n", 12)) return false;
  uint64_t at = 12;
  for (int boxes = 0; boxes < 10000; ++boxes) {
    uint32_t length, high, low;
    if (!f.Big32(at, length)) return false;
    uint64_t header = 8, size = length;
    if (length == 1) {  // a 64-bit length follows the type
      if (!f.Big32(at + 8, high) || !f.Big32(at + 12, low)) return false;
      size = (uint64_t(high) << 32) | low;
      header = 16;
    }
    if (f.Starts(at + 4, "jp2c", 4)) return Jpeg2000Codestream(f, at + header, w, h);
    if (length == 0 || size < header) return false;  // a box to the end of the file, or a broken one
    at += size;
  }
  return false;
}

}  // namespace

ImageHeaderSize ReadImageHeaderSize(int fd) {
  HeaderBytes f(fd);
  ImageHeaderSize result;
  // A DICOM file may begin with any bytes; its own decoder would claim it whatever they are.
  if (f.Starts(128, "DICM", 4)) return result;
  struct Reader {
    Format format;
    bool (*read)(HeaderBytes&, uint32_t&, uint32_t&);
  };
  static const Reader kReaders[] = {
      {Format::kPng, Png},          {Format::kJpeg, Jpeg},         {Format::kBmp, Bmp},
      {Format::kTiff, Tiff},        {Format::kWebp, Webp},         {Format::kPnm, Pnm},
      {Format::kPam, Pam},          {Format::kPfm, Pfm},           {Format::kSunRaster, SunRaster},
      {Format::kRadiance, Radiance}, {Format::kOpenExr, OpenExr}, {Format::kJpeg2000, Jpeg2000},
  };
  // The first bytes of the formats exclude one another, so at most one reader can succeed.
  for (const Reader& reader : kReaders) {
    uint32_t w = 0, h = 0;
    if (!reader.read(f, w, h)) continue;
    if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return result;
    result = {reader.format, w, h};
    return result;
  }
  return result;
}

}  // namespace tessen
