#pragma once
// Sixteen one-byte pixels at once in the compiler's vectors, for whole-raster passes.

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

using pixels16_t = uint8_t __attribute__((vector_size(16)));
using pixelMask16_t = int8_t __attribute__((vector_size(16)));

inline pixels16_t loadPixels(const uint8_t* p) {
  pixels16_t block;
  std::memcpy(&block, p, sizeof block);
  return block;
}

inline void storePixels(uint8_t* p, const pixels16_t& block) { std::memcpy(p, &block, sizeof block); }

inline bool anyPixel(pixelMask16_t mask) {
#ifdef __SSE2__
  // One instruction for the two halves' moves and or.
  return _mm_movemask_epi8(__m128i(mask)) != 0;
#else
  uint64_t half[2];
  std::memcpy(half, &mask, sizeof half);
  return (half[0] | half[1]) != 0;
#endif
}

inline bool allPixels(pixelMask16_t mask) { return !anyPixel(~mask); }

// Where the mask is set the pixel becomes value, elsewhere it stays.
inline pixels16_t setWhere(pixels16_t block, pixelMask16_t mask, uint8_t value) {
  const pixels16_t m = pixels16_t(mask);
  return (block & ~m) | (m & value);
}
