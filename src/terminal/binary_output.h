// Little-endian byte assembly for the terminal's binary files, and their all-or-nothing write.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

void appendU8(std::vector<uint8_t>& bytes, uint8_t value);
void appendU16LE(std::vector<uint8_t>& bytes, uint16_t value);
void appendU32LE(std::vector<uint8_t>& bytes, uint32_t value);

// Writes `bytes` to `file` (opened for binary writing on `path`); false on a short write.
bool writeBytes(FILE* file, const std::vector<uint8_t>& bytes);

// Closes `file`. When `ok` is false or the close fails, removes `path` (when it is a regular
// file) so that no partial file is left behind, and returns false.
bool closeOrRemove(FILE* file, const std::string& path, bool ok);
