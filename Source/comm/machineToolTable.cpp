/*
 * Converts the tool table between its packed bytes and an array of records. Each record keeps its
 * raw bytes, so the copies in both directions are plain and need no decoding; the setters change
 * bits in place.
 */
#include "machineToolTable.h"

#include "parameterMemory.h"

void machineToolRecord_t::setLocation(int location) {
  // The location is cut to six bits: with byte 0 at 0xC5, location 70 is stored as 6 and gives
  // 0xC6.
  bytes[0] = static_cast<uint8_t>((bytes[0] & 0xC0) | (location & 0x3F));
}

void machineToolRecord_t::setActive(bool on) {
  bytes[0] = static_cast<uint8_t>(on ? (bytes[0] | 0x80) : (bytes[0] & ~0x80));
}

void machineToolRecord_t::setSensor(bool on) {
  bytes[0] = static_cast<uint8_t>(on ? (bytes[0] | 0x40) : (bytes[0] & ~0x40));
}

int16_t machineToolRecord_t::getSpeed() const { return static_cast<int16_t>(getShort(2)); }

// Keeps the low 16 bits: -200 is stored as 0x38, 0xFF, and getSpeed's signed cast brings -200
// back.
void machineToolRecord_t::setSpeed(int speed) { setShort(2, speed); }

std::array<uint8_t, toolTableSize> toolTableBytes(const toolTable_t& table) {
  std::array<uint8_t, toolTableSize> bytes{};
  // Byte b of tool t lies at t * 10 + b, so the speed of tool 3 starts at byte 32.
  for (int t = 0; t < toolCount; ++t)
    for (int b = 0; b < toolRecordSize; ++b) bytes[t * toolRecordSize + b] = table[t].bytes[b];
  return bytes;
}

void getToolTable(toolTable_t& out, const parameterWords_t& block) {
  std::array<uint8_t, toolTableSize> bytes{};
  readParamBytes(block, toolTableByteOffset, bytes.data(), bytes.size());
  for (int t = 0; t < toolCount; ++t)
    for (int b = 0; b < toolRecordSize; ++b) out[t].bytes[b] = bytes[t * toolRecordSize + b];
}

void setToolTable(const toolTable_t& table, parameterWords_t& block) {
  const std::array<uint8_t, toolTableSize> bytes = toolTableBytes(table);
  writeParamBytes(block, toolTableByteOffset, bytes.data(), bytes.size());
}
