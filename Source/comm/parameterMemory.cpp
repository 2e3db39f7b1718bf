/*
 * Reads and writes single bytes of a parameter block held as 32-bit words, and keeps the bit mask
 * of opened parameters. Both byte functions cut their range with clip first, then find word and
 * shift for each byte, so the result does not depend on the host's byte order.
 */
#include "parameterMemory.h"

#include <algorithm>

namespace {

// The part of [byteOffset, byteOffset + count) that lies inside the memory.
bool clip(int& byteOffset, size_t& count, size_t& skip) {
  // Offset -3 with count 8 gives skip 3, count 5 and offset 0; skip keeps the caller's buffer in
  // step. Offset 4090 with count 10 is cut to 6.
  skip = 0;
  if (byteOffset < 0) {
    const size_t before = static_cast<size_t>(-static_cast<long long>(byteOffset));
    if (before >= count) return false;
    skip = before;
    count -= before;
    byteOffset = 0;
  }
  if (byteOffset >= parameterMemoryBytes) return false;
  count = std::min(count, static_cast<size_t>(parameterMemoryBytes - byteOffset));
  return count > 0;
}

}  // namespace

void readParamBytes(const parameterWords_t& block, int byteOffset, uint8_t* out, size_t count) {
  size_t skip = 0;
  if (!clip(byteOffset, count, skip)) return;
  for (size_t i = 0; i < count; ++i) {
    const int at = byteOffset + static_cast<int>(i);
    const uint32_t word = static_cast<uint32_t>(block[at / 4]);
    out[skip + i] = static_cast<uint8_t>(word >> (8 * (at % 4)));
  }
}

void writeParamBytes(parameterWords_t& block, int byteOffset, const uint8_t* in, size_t count) {
  size_t skip = 0;
  if (!clip(byteOffset, count, skip)) return;
  for (size_t i = 0; i < count; ++i) {
    const int at = byteOffset + static_cast<int>(i);
    const int shift = 8 * (at % 4);
    uint32_t word = static_cast<uint32_t>(block[at / 4]);
    // Clears just the target byte, so the word's other three survive: offset 6 is word 1, bits 16
    // to 23.
    word = (word & ~(0xFFu << shift)) | (static_cast<uint32_t>(in[skip + i]) << shift);
    block[at / 4] = static_cast<int32_t>(word);
  }
}

bool isParamOpened(const parameterWords_t& block, int index) {
  // Indexes 0 to 127 have a bit; 37 is bit 5 of word 765.
  if (index < 0 || index >= openedMaskBytes * 8) return false;
  return (static_cast<uint32_t>(block[openedMaskWord + index / 32]) >> (index % 32)) & 1u;
}

bool setParamOpened(parameterWords_t& block, int index) {
  if (index < 0 || index >= openedMaskBytes * 8) return false;
  const bool wasClear = !isParamOpened(block, index);
  block[openedMaskWord + index / 32] = static_cast<int32_t>(
      static_cast<uint32_t>(block[openedMaskWord + index / 32]) | (1u << (index % 32)));
  return wasClear;
}

void clearOpenedMask(parameterWords_t& block) {
  for (int w = 0; w < openedMaskBytes / 4; ++w) block[openedMaskWord + w] = 0;
}
