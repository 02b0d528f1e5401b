#include "terminal/font_check.h"

#include <cstdint>
#include <cstring>

#include "base/error.h"

namespace tessen {

namespace {

// Reads of a font held in memory. Positions are 64-bit so that nothing wraps while checking;
// where stb computes a position in 32 bits, the caller reproduces that first.
class FontBytes {
 public:
  explicit FontBytes(const std::vector<unsigned char>& data) : data_(data) {}
  uint64_t size() const { return data_.size(); }
  bool fits(uint64_t at, uint64_t length) const { return at <= data_.size() && length <= data_.size() - at; }
  uint32_t u8(uint64_t at) const { return data_[at]; }
  uint32_t u16(uint64_t at) const { return (uint32_t(data_[at]) << 8) | data_[at + 1]; }
  int32_t s16(uint64_t at) const { return int16_t(u16(at)); }
  uint32_t u32(uint64_t at) const { return (u16(at) << 16) | u16(at + 2); }
  bool tagIs(uint64_t at, const char* tag) const { return std::memcmp(&data_[at], tag, 4) == 0; }

 private:
  const std::vector<unsigned char>& data_;
};

struct Table {
  uint64_t offset = 0, length = 0;
  bool present = false;
};

// The first directory entry with `tag`, as stb's table look-up takes it. stb's look-up answers 0
// for a missing table, so a table at offset 0 is missing to stb too: without "maxp" it takes the
// glyph count as 65535 and follows "loca" far past its end.
Table findTable(const FontBytes& font, uint64_t start, const char* tag) {
  const uint32_t count = font.u16(start + 4);
  for (uint32_t t = 0; t < count; ++t) {
    const uint64_t record = start + 12 + 16 * uint64_t(t);
    if (font.tagIs(record, tag)) {
      const uint32_t offset = font.u32(record + 8);
      if (offset == 0) return {};
      return {offset, font.u32(record + 12), true};
    }
  }
  return {};
}

// Everything FindGlyphIndex reads in a format 4 subtable at `map`.
bool format4Fits(const FontBytes& font, uint64_t map) {
  if (!font.fits(map, 14)) return false;
  const uint64_t segcount = font.u16(map + 6) >> 1;
  const uint64_t searchRange = font.u16(map + 8) >> 1;
  const uint64_t rangeShift = font.u16(map + 12) >> 1;
  // The binary search starts at most rangeShift entries in and then moves less than
  // searchRange entries on, so the entry it ends on is below this.
  const uint64_t items = rangeShift + searchRange + 1;
  const uint64_t endCount = map + 14;
  const uint64_t startCount = map + 14 + segcount * 2 + 2;
  const uint64_t idDelta = map + 14 + segcount * 4 + 2;
  const uint64_t idRangeOffset = map + 14 + segcount * 6 + 2;
  for (uint64_t array : {endCount, startCount, idDelta, idRangeOffset})
    if (!font.fits(array, 2 * items)) return false;
  // A range offset points into the glyph array relative to its own position; every code point
  // of its segment must land inside the file.
  for (uint64_t item = 0; item < items; ++item) {
    const uint64_t offset = font.u16(idRangeOffset + 2 * item);
    const uint64_t first = font.u16(startCount + 2 * item), last = font.u16(endCount + 2 * item);
    if (offset == 0 || last < first) continue;
    if (!font.fits(idRangeOffset + 2 * item + offset + 2 * (last - first), 2)) return false;
  }
  return true;
}

bool CheckCmap(const FontBytes& font, const Table& cmap, std::string* why) {
  if (cmap.length < 4) return Fail(why, "its cmap table is too short");
  const uint64_t records = font.u16(cmap.offset + 2);
  if (4 + 8 * records > cmap.length) return Fail(why, "its cmap encoding records run past the table");
  // The subtable stb picks: the last Microsoft Unicode (BMP or full) or Unicode-platform record,
  // its position computed in 32 bits as stb does.
  uint32_t map = 0;
  for (uint64_t r = 0; r < records; ++r) {
    const uint64_t record = cmap.offset + 4 + 8 * r;
    const uint32_t platform = font.u16(record), encoding = font.u16(record + 2);
    if ((platform == 3 && (encoding == 1 || encoding == 10)) || platform == 0)
      map = uint32_t(cmap.offset) + font.u32(record + 4);
  }
  if (map == 0) return Fail(why, "it has no Unicode cmap subtable");
  if (!font.fits(map, 2)) return Fail(why, "its cmap subtable lies outside the file");
  const uint32_t format = font.u16(map);
  switch (format) {
    case 0:
      if (!font.fits(map, 6) || !font.fits(map, font.u16(map + 2))) return Fail(why, "its cmap subtable runs past the file");
      return true;
    case 6:
      if (!font.fits(map, 10) || !font.fits(map + 10, 2 * uint64_t(font.u16(map + 8))))
        return Fail(why, "its cmap subtable runs past the file");
      return true;
    case 4:
      return format4Fits(font, map) || Fail(why, "its cmap subtable runs past the file");
    case 12:
    case 13: {
      if (!font.fits(map, 16)) return Fail(why, "its cmap subtable runs past the file");
      const uint64_t groups = font.u32(map + 12);
      if (!font.fits(map + 16, 12 * groups)) return Fail(why, "its cmap subtable runs past the file");
      for (uint64_t g = 0; g < groups; ++g) {
        const uint64_t group = map + 16 + 12 * g;
        const uint64_t first = font.u32(group), last = font.u32(group + 4), glyph = font.u32(group + 8);
        const uint64_t highest = format == 12 && last >= first ? glyph + (last - first) : glyph;
        if (highest > 0x7FFFFFFF) return Fail(why, "its cmap subtable maps to glyph indices beyond the glyph range");
      }
      return true;
    }
    default:
      return Fail(why, "its cmap subtable has format %u, which is not supported", format);
  }
}

class GlyphChecker {
 public:
  GlyphChecker(const FontBytes& font, const Table& glyf, const Table& loca, uint32_t numGlyphs, bool longOffsets)
      : font_(font), glyf_(glyf), loca_(loca), numGlyphs_(numGlyphs), longOffsets_(longOffsets),
        checked_(numGlyphs, false), vertices_(numGlyphs, 0) {}

  std::string problem() {
    const uint64_t entryBytes = longOffsets_ ? 4 : 2;
    if (loca_.length < (uint64_t(numGlyphs_) + 1) * entryBytes) return "its loca table is shorter than its glyph count";
    for (uint32_t g = 0; g < numGlyphs_; ++g) {
      std::string why;
      if (!check(g, 0, &why)) return "glyph " + std::to_string(g) + " " + why;
    }
    return "";
  }

 private:
  // A glyph's bytes, [begin, end) inside the file.
  struct Span {
    uint64_t begin, end;
    bool fits(uint64_t at, uint64_t length) const { return at >= begin && at <= end && length <= end - at; }
  };

  uint64_t locaEntry(uint32_t g) const {
    return longOffsets_ ? font_.u32(loca_.offset + 4 * uint64_t(g)) : 2 * uint64_t(font_.u16(loca_.offset + 2 * uint64_t(g)));
  }

  bool check(uint32_t g, int depth, std::string* why) {
    if (g >= numGlyphs_ || checked_[g]) return true;  // stb draws nothing for an index out of range
    if (depth > kMaxCompositeDepth) {
      *why = "has composite glyphs nested more than " + std::to_string(kMaxCompositeDepth) + " deep (or containing themselves)";
      return false;
    }
    const uint64_t begin = locaEntry(g), end = locaEntry(g + 1);
    if (begin > glyf_.length || end > glyf_.length) {
      *why = "lies outside the glyf table";
      return false;
    }
    if (end < begin) {
      *why = "ends before it begins in the loca table";
      return false;
    }
    uint64_t vertices = 0;
    if (begin != end) {
      const Span glyph{glyf_.offset + begin, glyf_.offset + end};
      if (!glyph.fits(glyph.begin, 10)) {
        *why = "is shorter than its header";
        return false;
      }
      const int32_t contours = font_.s16(glyph.begin);
      const bool ok = contours >= 0 ? simpleFits(glyph, uint32_t(contours), vertices, why)
                                    : compositeFits(glyph, depth, vertices, why);
      if (!ok) return false;
      if (vertices > kMaxGlyphVertices) {
        *why = "has more than " + std::to_string(kMaxGlyphVertices) + " outline points";
        return false;
      }
    }
    checked_[g] = true;
    vertices_[g] = uint32_t(vertices);
    return true;
  }

  // stb reads the end points, instructions, flags and coordinates of a simple glyph one after
  // the other, trusting their counts; all of them must lie inside the glyph.
  bool simpleFits(const Span& glyph, uint32_t contours, uint64_t& vertices, std::string* why) const {
    if (contours == 0) return true;
    *why = "runs past its end";
    const uint64_t endPoints = glyph.begin + 10;
    if (!glyph.fits(endPoints, 2 * uint64_t(contours) + 2)) return false;
    const uint64_t instructions = font_.u16(endPoints + 2 * uint64_t(contours));
    uint64_t p = endPoints + 2 * uint64_t(contours) + 2 + instructions;
    const uint32_t points = font_.u16(endPoints + 2 * uint64_t(contours) - 2) + 1;
    // Flags, with their repeat counts, then the x and y coordinates whose sizes they give.
    std::vector<uint8_t> flags(points);
    uint32_t repeat = 0;
    uint8_t flag = 0;
    for (uint32_t i = 0; i < points; ++i) {
      if (repeat == 0) {
        if (!glyph.fits(p, 1)) return false;
        flag = uint8_t(font_.u8(p++));
        if (flag & 8) {
          if (!glyph.fits(p, 1)) return false;
          repeat = font_.u8(p++);
        }
      } else {
        --repeat;
      }
      flags[i] = flag;
    }
    uint64_t coordinateBytes = 0;
    for (uint8_t f : flags) {
      coordinateBytes += (f & 2) ? 1 : ((f & 16) ? 0 : 2);
      coordinateBytes += (f & 4) ? 1 : ((f & 32) ? 0 : 2);
    }
    if (!glyph.fits(p, coordinateBytes)) return false;
    // stb's walk over the contours: a contour that starts off the curve also reads the point
    // after its first one, which for the last point lies past stb's buffer.
    uint32_t nextStart = 0, contour = 0;
    for (uint32_t i = 0; i < points; ++i) {
      if (i != nextStart) continue;
      if (!(flags[i] & 1)) {
        if (i + 1 >= points) {
          *why = "ends with a contour that starts off the curve on its last point";
          return false;
        }
        if (flags[i + 1] & 1) ++i;  // stb starts that contour at the next point
      }
      nextStart = font_.u16(endPoints + 2 * uint64_t(contour)) + 1;
      ++contour;
    }
    // stb sizes the glyph's vertex buffer so.
    vertices = uint64_t(points) + 2 * uint64_t(contours);
    why->clear();
    return true;
  }

  // stb appends the vertices of every component, so a few bytes of components that repeat a
  // large glyph, nested, would ask for more memory than any machine has (and overflow stb's
  // int sizes on the way): the sum is bounded as it grows.
  bool compositeFits(const Span& glyph, int depth, uint64_t& vertices, std::string* why) {
    uint64_t p = glyph.begin + 10;
    for (bool more = true; more;) {
      if (!glyph.fits(p, 4)) {
        *why = "runs past its end";
        return false;
      }
      const uint32_t flags = font_.u16(p), component = font_.u16(p + 2);
      p += 4;
      if (!(flags & 2)) {
        *why = "places a component by point numbers, which is not supported";
        return false;
      }
      p += (flags & 1) ? 4 : 2;
      if (flags & (1 << 3)) p += 2;
      else if (flags & (1 << 6)) p += 4;
      else if (flags & (1 << 7)) p += 8;
      if (!glyph.fits(p, 0)) {
        *why = "runs past its end";
        return false;
      }
      if (!check(component, depth + 1, why)) return false;
      if (component < numGlyphs_) vertices += vertices_[component];
      if (vertices > kMaxGlyphVertices) return true;  // the caller refuses it
      more = (flags & (1 << 5)) != 0;
    }
    return true;
  }

  const FontBytes& font_;
  Table glyf_, loca_;
  uint32_t numGlyphs_;
  bool longOffsets_;
  std::vector<bool> checked_;
  std::vector<uint32_t> vertices_;  // of each checked glyph, components included
};

}  // namespace

bool CheckTrueTypeFont(const std::vector<unsigned char>& data, size_t offset, std::string* why) {
  const FontBytes font(data);
  if (!font.fits(offset, 12)) return Fail(why, "it is too short to be a font");
  const uint64_t count = font.u16(offset + 4);
  if (!font.fits(offset + 12, 16 * count)) return Fail(why, "its table directory runs past the end of the file");
  for (uint64_t t = 0; t < count; ++t) {
    const uint64_t record = offset + 12 + 16 * t;
    if (!font.fits(font.u32(record + 8), font.u32(record + 12))) return Fail(why, "one of its tables runs past the end of the file");
  }

  const Table cmap = findTable(font, offset, "cmap"), head = findTable(font, offset, "head");
  const Table hhea = findTable(font, offset, "hhea"), hmtx = findTable(font, offset, "hmtx");
  const Table maxp = findTable(font, offset, "maxp"), glyf = findTable(font, offset, "glyf");
  const Table loca = findTable(font, offset, "loca");
  if (!glyf.present) return Fail(why, "it has no TrueType outlines (glyf table)");
  if (!cmap.present || !head.present || !hhea.present || !hmtx.present || !maxp.present || !loca.present)
    return Fail(why, "it lacks one of the tables cmap, head, hhea, hmtx, maxp and loca");

  if (head.length < 54) return Fail(why, "its head table is too short");
  const uint32_t locFormat = font.u16(head.offset + 50);
  if (locFormat > 1) return Fail(why, "its head table gives an unknown loca format");
  if (hhea.length < 36) return Fail(why, "its hhea table is too short");
  if (font.s16(hhea.offset + 4) - font.s16(hhea.offset + 6) <= 0) return Fail(why, "its ascender is not above its descender");
  if (hmtx.length < 4 * uint64_t(font.u16(hhea.offset + 34))) return Fail(why, "its hmtx table is shorter than hhea says");
  if (maxp.length < 6) return Fail(why, "its maxp table is too short");

  if (!CheckCmap(font, cmap, why)) return false;
  const std::string glyphs = GlyphChecker(font, glyf, loca, font.u16(maxp.offset + 4), locFormat == 1).problem();
  if (glyphs.empty()) return true;
  *why = glyphs;
  return false;
}

}  // namespace tessen
