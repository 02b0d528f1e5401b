/*
 * Appends 8-, 16- and 32-bit unsigned values to a byte vector, least significant byte first:
 * 0x1234 appends 0x34, then 0x12.
 */
#include "terminal/binary_output.h"

namespace tessen {

void appendU8(std::vector<uint8_t>& bytes, uint8_t value) { bytes.push_back(value); }

void appendU16LE(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void appendU32LE(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>((value >> shift) & 0xFF));
}

}  // namespace tessen
