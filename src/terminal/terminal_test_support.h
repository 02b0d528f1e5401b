// Helpers shared by the terminal tests: file bytes and the system font.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A missing or unreadable file yields an empty vector rather than an error.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Reads `size` bytes from `at`, last byte first, so the byte at `at` ends lowest; e.g. 0x50, 0x00
// gives 80.
inline uint32_t LittleEndian(const std::vector<uint8_t>& bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[at + i];
  return value;
}

// DejaVu Sans Mono as fontconfig finds it, or "" when the machine does not have it.
inline std::string DejaVuSansMonoPath() {
  std::string path;
  // With this format, fc-match prints only the file path, with no newline; its stderr is
  // discarded.
  if (FILE* pipe = ::popen("fc-match -f '%{file}' 'DejaVu Sans Mono' 2>/dev/null", "r")) {
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) path.append(buffer, n);
    ::pclose(pipe);
  }
  // fc-match answers with a substitute when the font is missing, so only a path ending in this
  // name counts.
  const std::string expected = "DejaVuSansMono.ttf";
  const bool isDejaVu = path.size() >= expected.size() &&
                        path.compare(path.size() - expected.size(), expected.size(), expected) == 0;
  return isDejaVu && std::filesystem::exists(path) ? path : std::string();
}

// Declares `path` and skips the current test when it is empty; GTEST_SKIP returns, so the macro
// belongs in a test body.
#define REQUIRE_DEJAVU_SANS_MONO(path)                                          \
  const std::string path = DejaVuSansMonoPath();                               \
  if (path.empty()) GTEST_SKIP() << "DejaVu Sans Mono is not installed"
