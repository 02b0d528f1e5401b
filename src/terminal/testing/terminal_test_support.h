// Helpers shared by the terminal tests: file bytes and the system font.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tessen {

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t LittleEndian(const std::vector<uint8_t>& bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[at + i];
  return value;
}

// Big-endian fields of a font file.
inline uint32_t FontField(const std::vector<uint8_t>& font, size_t at, int size) {
  uint32_t value = 0;
  for (int i = 0; i < size; ++i) value = (value << 8) | font[at + i];
  return value;
}

inline void SetFontField(std::vector<uint8_t>& font, size_t at, int size, uint32_t value) {
  for (int i = size - 1; i >= 0; --i, value >>= 8) font[at + i] = uint8_t(value & 0xFF);
}

// The table directory record of `tag` in a plain (not collection) font.
inline size_t FontTableRecord(const std::vector<uint8_t>& font, const char* tag) {
  const uint32_t count = FontField(font, 4, 2);
  for (uint32_t t = 0; t < count; ++t)
    if (std::memcmp(&font[12 + 16 * t], tag, 4) == 0) return 12 + 16 * t;
  ADD_FAILURE() << "no table " << tag;
  return 0;
}

inline size_t FontTableOffset(const std::vector<uint8_t>& font, const char* tag) {
  return FontField(font, FontTableRecord(font, tag) + 8, 4);
}

// A crafted font: every cmap encoding record points 0x7ffffff0 bytes past the cmap table.
inline std::vector<uint8_t> FontWithCmapFarOutside(std::vector<uint8_t> font) {
  const size_t cmap = FontTableOffset(font, "cmap");
  for (uint32_t r = 0; r < FontField(font, cmap + 2, 2); ++r) SetFontField(font, cmap + 4 + 8 * r + 4, 4, 0x7ffffff0);
  return font;
}

// A sound font whose glyphs are all empty: every loca entry 0.
inline std::vector<uint8_t> FontWithoutInk(std::vector<uint8_t> font) {
  const size_t record = FontTableRecord(font, "loca");
  const uint32_t offset = FontField(font, record + 8, 4), length = FontField(font, record + 12, 4);
  std::fill(font.begin() + offset, font.begin() + offset + length, 0);
  return font;
}

// DejaVu Sans Mono as fontconfig finds it, or "" when the machine does not have it.
inline std::string DejaVuSansMonoPath() {
  std::string path;
  if (FILE* pipe = ::popen("fc-match -f '%{file}' 'DejaVu Sans Mono' 2>/dev/null", "r")) {
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) path.append(buffer, n);
    ::pclose(pipe);
  }
  const std::string expected = "DejaVuSansMono.ttf";
  const bool isDejaVu = path.size() >= expected.size() &&
                        path.compare(path.size() - expected.size(), expected.size(), expected) == 0;
  return isDejaVu && std::filesystem::exists(path) ? path : std::string();
}

#define REQUIRE_DEJAVU_SANS_MONO(path)                                          \
  const std::string path = DejaVuSansMonoPath();                               \
  if (path.empty()) GTEST_SKIP() << "DejaVu Sans Mono is not installed"

}  // namespace tessen
