#pragma once
// Bounds-checked pixel access to a raster held by a handle, made writable once.

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "pixRChar.h"

class byteRaster_t {
 public:
  // Detaches the raster from its other owners first: everything written stays this handle's.
  explicit byteRaster_t(pixRCharHandle_t& handle) : byteRaster_t(handle.writable()) {}
  explicit byteRaster_t(PixRChar* raster)
      : data_(raster ? raster->data() : nullptr),
        rows_(raster ? static_cast<int>(raster->rows()) : 0),
        columns_(raster ? static_cast<int>(raster->columns()) : 0),
        rowBytes_(raster ? raster->rowBytes() : 0),
        bytesPerPixel_(raster ? raster->bytesPerPixel() : 1) {}

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  bool contains(long long x, long long y) const { return x >= 0 && y >= 0 && x < columns_ && y < rows_; }

  // Column x of row y; the caller checks contains().
  uint8_t& at(int x, int y) { return data_[static_cast<size_t>(y) * rowBytes_ + static_cast<size_t>(x) * bytesPerPixel_]; }
  uint8_t* row(int y) { return data_ + static_cast<size_t>(y) * rowBytes_; }

  // For rasters of four bytes a pixel.
  uint32_t word(int x, int y) const {
    uint32_t value;
    std::memcpy(&value, data_ + static_cast<size_t>(y) * rowBytes_ + static_cast<size_t>(x) * 4, 4);
    return value;
  }
  void setWord(int x, int y, uint32_t value) {
    std::memcpy(data_ + static_cast<size_t>(y) * rowBytes_ + static_cast<size_t>(x) * 4, &value, 4);
  }

 private:
  uint8_t* data_;
  int rows_;
  int columns_;
  size_t rowBytes_;
  uint32_t bytesPerPixel_;
};

// The raster spare holds when it is its own alone, of the size and depth asked for and with
// nothing attached, to be written over; otherwise a new one, uncleared as the spare's bytes
// are. Layer-sized buffers made afresh for every layer cost an allocation, a clear and page
// faults each time.
inline pixRCharHandle_t reusedRaster(pixRCharHandle_t& spare, uint32_t rows, uint32_t columns, uint32_t bytesPerPixel) {
  pixRCharHandle_t buffer = std::move(spare);
  if (buffer && buffer->refCount() == 1 && !buffer->isBorrowed() && buffer->bytesPerPixel() == bytesPerPixel &&
      buffer->rows() == rows && buffer->columns() == columns && !buffer->hasPalette() && !buffer->hasAttachedPicture())
    return buffer;
  return pixRCharHandle_t::makeUncleared(rows, columns, bytesPerPixel);
}

// Scans along one row of a raster, sixteen bytes at a time where the processor can: the
// first column from `from` on, before `limit`, where the row stops matching; limit when it
// never does.

// Four-byte pixels equal to value (equal false: different from it).
inline int sameWordsEnd(const uint8_t* row, int from, int limit, uint32_t value, bool equal = true) {
#ifdef __SSE2__
  const __m128i wanted = _mm_set1_epi32(static_cast<int32_t>(value));
  const int all = equal ? 0xFFFF : 0;
  for (; from + 4 <= limit; from += 4) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + size_t(from) * 4));
    const int match = _mm_movemask_epi8(_mm_cmpeq_epi32(words, wanted));
    if (match != all) return from + __builtin_ctz((match ^ all) & 0xFFFF) / 4;
  }
#endif
  for (; from < limit; ++from) {
    uint32_t word;
    std::memcpy(&word, row + size_t(from) * 4, 4);
    if ((word == value) != equal) break;
  }
  return from;
}

// Four-byte pixels equal to value in both rows.
inline int sameWordsInBothEnd(const uint8_t* a, const uint8_t* b, int from, int limit, uint32_t value) {
#ifdef __SSE2__
  const __m128i wanted = _mm_set1_epi32(static_cast<int32_t>(value));
  for (; from + 4 <= limit; from += 4) {
    const __m128i wordsA = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + size_t(from) * 4));
    const __m128i wordsB = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + size_t(from) * 4));
    const int equal =
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi32(wordsA, wanted), _mm_cmpeq_epi32(wordsB, wanted)));
    if (equal != 0xFFFF) return from + __builtin_ctz(~equal & 0xFFFF) / 4;
  }
#endif
  for (; from < limit; ++from) {
    uint32_t wordA, wordB;
    std::memcpy(&wordA, a + size_t(from) * 4, 4);
    std::memcpy(&wordB, b + size_t(from) * 4, 4);
    if (wordA != value || wordB != value) break;
  }
  return from;
}

// One-byte pixels equal to value (equal false: different from it).
inline int sameBytesEnd(const uint8_t* row, int from, int limit, uint8_t value, bool equal = true) {
#ifdef __SSE2__
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
  const int all = equal ? 0xFFFF : 0;
  for (; from + 16 <= limit; from += 16) {
    const int match = _mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + from)), wanted));
    if (match != all) return from + __builtin_ctz((match ^ all) & 0xFFFF);
  }
#endif
  while (from < limit && (row[from] == value) == equal) ++from;
  return from;
}

// How many of the count one-byte pixels hold value.
inline int countBytes(const uint8_t* row, int count, uint8_t value) {
  int found = 0, x = 0;
#ifdef __SSE2__
  // The matches as ones, summed by sums of absolute differences: without a population
  // count instruction __builtin_popcount is a library call.
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(value)), one = _mm_set1_epi8(1), zero = _mm_setzero_si128();
  __m128i sums = zero;
  for (; x + 16 <= count; x += 16) {
    const __m128i match = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), wanted);
    sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(match, one), zero));
  }
  alignas(16) int64_t halves[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(halves), sums);
  found = int(halves[0] + halves[1]);
#endif
  for (; x < count; ++x) found += row[x] == value;
  return found;
}

// Sets the four-byte pixels from `from` up to `to` to value.
inline void fillWords(uint8_t* row, int64_t from, int64_t to, uint32_t value) {
#ifdef __SSE2__
  const __m128i words = _mm_set1_epi32(static_cast<int32_t>(value));
  for (; from + 4 <= to; from += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(row + size_t(from) * 4), words);
#endif
  for (; from < to; ++from) std::memcpy(row + size_t(from) * 4, &value, 4);
}
