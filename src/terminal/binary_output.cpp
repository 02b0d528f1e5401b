#include "terminal/binary_output.h"

#include <sys/stat.h>

void appendU8(std::vector<uint8_t>& bytes, uint8_t value) { bytes.push_back(value); }

void appendU16LE(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void appendU32LE(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>((value >> shift) & 0xFF));
}

bool writeBytes(FILE* file, const std::vector<uint8_t>& bytes) {
  return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

bool closeOrRemove(FILE* file, const std::string& path, bool ok) {
  const bool closed = std::fclose(file) == 0;
  if (ok && closed) return true;
  // Only an ordinary file can hold a partial write; a device or pipe named as output stays.
  struct stat info;
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) std::remove(path.c_str());
  return false;
}
