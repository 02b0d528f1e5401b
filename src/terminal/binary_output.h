// Little-endian byte assembly for the terminal's binary files.
#pragma once

#include <cstdint>
#include <vector>

namespace tessen {

void appendU8(std::vector<uint8_t>& bytes, uint8_t value);
void appendU16LE(std::vector<uint8_t>& bytes, uint16_t value);
void appendU32LE(std::vector<uint8_t>& bytes, uint32_t value);

}  // namespace tessen
