#include "distanceField.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

void distanceField_t::resize(int rows, int columns) {
  rows_ = std::max(rows, 0);
  columns_ = std::max(columns, 0);
  // Storage is kept from layer to layer; makeDistanceField sets every vector anyway.
  vectors_.resize(static_cast<size_t>(rows_) * columns_);
}

namespace {

class passState_t {
 public:
  explicit passState_t(distanceField_t& field) : field(field) {}

  // Takes the neighbour's vector moved by (mx, my) when it is shorter than the pixel's own.
  void offer(distanceVector_t& v, int32_t& length, int nx, int ny, int mx, int my) {
    const distanceVector_t& n = field.at(nx, ny);
    if (n.lengthSquared() > field.reachSquared) return;
    const distanceVector_t candidate{static_cast<int16_t>(n.dx + mx), static_cast<int16_t>(n.dy + my)};
    const int32_t candidateLength = candidate.lengthSquared();
    if (candidateLength < length) {
      v = candidate;
      length = candidateLength;
    }
  }

  distanceField_t& field;
};

// Pixels whose squared length is below 2 take no offer: most of a layer is seeds. The first
// pixel from x on, before limit, that does, else limit; four at a time where the processor
// can.
inline int nextOpen(const distanceVector_t* row, int x, int limit) {
  if (x < limit && row[x].lengthSquared() >= 2) return x;
#ifdef __SSE2__
  const __m128i one = _mm_set1_epi32(1);
  for (; x + 4 <= limit; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const int open = _mm_movemask_epi8(_mm_cmpgt_epi32(_mm_madd_epi16(v, v), one));
    if (open != 0) return x + __builtin_ctz(unsigned(open)) / 4;
  }
#endif
  while (x < limit && row[x].lengthSquared() < 2) ++x;
  return x;
}

// The same going down from x, after limit.
inline int previousOpen(const distanceVector_t* row, int x, int limit) {
  if (x > limit && row[x].lengthSquared() >= 2) return x;
#ifdef __SSE2__
  const __m128i one = _mm_set1_epi32(1);
  for (; x - 4 >= limit; x -= 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x - 3));
    const int open = _mm_movemask_epi8(_mm_cmpgt_epi32(_mm_madd_epi16(v, v), one));
    if (open != 0) return x - 3 + (31 - __builtin_clz(unsigned(open))) / 4;
  }
#endif
  while (x > limit && row[x].lengthSquared() < 2) --x;
  return x;
}

// Whether the four vectors from p on all lie beyond the reach: such pixels offer nothing.
inline bool fourBeyond(const distanceVector_t* p, int32_t reachSquared) {
#ifdef __SSE2__
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i beyond = _mm_cmpgt_epi32(_mm_madd_epi16(v, v), _mm_set1_epi32(reachSquared));
  return _mm_movemask_epi8(beyond) == 0xFFFF;
#else
  return p[0].lengthSquared() > reachSquared && p[1].lengthSquared() > reachSquared &&
         p[2].lengthSquared() > reachSquared && p[3].lengthSquared() > reachSquared;
#endif
}

// Far from every seed a pass changes nothing: four pixels from x on (x − 3 on going down)
// are left as they are when every neighbour that would offer to them lies beyond the reach.
// next: the row the pass reads besides this one; ahead: the direction it walks the row.
inline bool fourUntouched(const distanceVector_t* row, const distanceVector_t* next, int x, int ahead,
                          int32_t reachSquared) {
  // The neighbours in the row walked from, before x, and those of the other row round them.
  // The other row first, and the pixel just walked from on its own: a wide read of the row
  // right after the pass stored that pixel waits for the store, and near the seeds the
  // answer is no anyway.
  const int lowest = ahead > 0 ? x - 1 : x - 4;
  const int behind = ahead > 0 ? x - 1 : x + 1;
  return fourBeyond(next + lowest, reachSquared) && fourBeyond(next + lowest + 2, reachSquared) &&
         row[behind].lengthSquared() > reachSquared &&
         fourBeyond(row + (ahead > 0 ? x - 1 : x - 2), reachSquared);
}

// The same for a walk that reads only the row's neighbour behind the pixel.
inline bool fourUntouchedInRow(const distanceVector_t* row, int x, int ahead, int32_t reachSquared) {
  return row[ahead > 0 ? x - 1 : x + 1].lengthSquared() > reachSquared &&
         fourBeyond(row + (ahead > 0 ? x - 1 : x - 2), reachSquared);
}

void forwardPass(distanceField_t& field) {
  passState_t pass(field);
  const int columns = field.columns();
  const int32_t reachSquared = field.reachSquared;
  // The pixel is worked on in a copy: through a reference the compiler reloads it after
  // every neighbour it reads, as they share the storage.
  for (int y = 1; y + 1 < field.rows(); ++y) {
    const distanceField_t::openSpan_t span = field.openSpans()[y];
    const int first = std::max(span.first, 1), limit = std::min(span.end, columns - 1);
    if (first >= limit) continue;
    const distanceVector_t* row = &field.at(0, y);
    const distanceVector_t* above = &field.at(0, y - 1);
    for (int x = nextOpen(row, first, limit); x < limit; x = nextOpen(row, x + 1, limit)) {
      if (x + 5 < columns && fourUntouched(row, above, x, 1, reachSquared)) {
        x += 3;
        continue;
      }
      distanceVector_t& slot = field.at(x, y);
      distanceVector_t v = slot;
      int32_t length = v.lengthSquared();
      if (length < 2) continue;
      pass.offer(v, length, x - 1, y, 1, 0);
      pass.offer(v, length, x - 1, y - 1, 1, 1);
      pass.offer(v, length, x, y - 1, 0, 1);
      pass.offer(v, length, x + 1, y - 1, -1, 1);
      slot = v;
    }
    for (int x = previousOpen(row, limit - 1, first - 1); x >= first; x = previousOpen(row, x - 1, first - 1)) {
      if (x >= 4 && fourUntouchedInRow(row, x, -1, reachSquared)) {
        x -= 3;
        continue;
      }
      distanceVector_t& v = field.at(x, y);
      int32_t length = v.lengthSquared();
      if (length > 1) pass.offer(v, length, x + 1, y, -1, 0);
    }
  }
}

void backwardPass(distanceField_t& field) {
  passState_t pass(field);
  const int columns = field.columns();
  const int32_t reachSquared = field.reachSquared;
  for (int y = field.rows() - 2; y >= 1; --y) {
    const distanceField_t::openSpan_t span = field.openSpans()[y];
    const int first = std::max(span.first, 1), limit = std::min(span.end, columns - 1);
    if (first >= limit) continue;
    const distanceVector_t* row = &field.at(0, y);
    const distanceVector_t* below = &field.at(0, y + 1);
    for (int x = previousOpen(row, limit - 1, first - 1); x >= first; x = previousOpen(row, x - 1, first - 1)) {
      if (x >= 4 && fourUntouched(row, below, x, -1, reachSquared)) {
        x -= 3;
        continue;
      }
      distanceVector_t& slot = field.at(x, y);
      distanceVector_t v = slot;
      int32_t length = v.lengthSquared();
      if (length < 2) continue;
      pass.offer(v, length, x + 1, y, -1, 0);
      pass.offer(v, length, x - 1, y + 1, 1, -1);
      pass.offer(v, length, x, y + 1, 0, -1);
      pass.offer(v, length, x + 1, y + 1, -1, -1);
      slot = v;
    }
    for (int x = nextOpen(row, first, limit); x < limit; x = nextOpen(row, x + 1, limit)) {
      if (x + 5 < columns && fourUntouchedInRow(row, x, 1, reachSquared)) {
        x += 3;
        continue;
      }
      distanceVector_t& v = field.at(x, y);
      int32_t length = v.lengthSquared();
      if (length > 1) pass.offer(v, length, x - 1, y, 1, 0);
    }
  }
}

}  // namespace

void makeDistanceField(distanceField_t& field, const PixRChar& source) {
  const int rows = static_cast<int>(source.rows());
  const int columns = static_cast<int>(source.columns());
  field.resize(rows, columns);
  if (field.rows() == 0 || field.columns() == 0) return;
  const int16_t far = static_cast<int16_t>(std::clamp(field.reach + 3, 0, 32767));
  const distanceVector_t seedVector{}, farVector{far, far};
  const size_t step = source.bytesPerPixel();
  field.openSpans().resize(static_cast<size_t>(rows));
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = source.data() + static_cast<size_t>(y) * source.rowBytes();
    distanceVector_t* out = &field.at(0, y);
    int x = 0;
    int first = columns, end = 0;
#ifdef __SSE2__
    if (step == 1) {
      static_assert(sizeof(distanceVector_t) == 4);
      const __m128i seedCode = _mm_set1_epi8(static_cast<char>(distanceField_t::seedCode));
      const __m128i lineCode = _mm_set1_epi8(static_cast<char>(distanceField_t::lineCode));
      const __m128i farBits = _mm_set1_epi32(int32_t(uint32_t(uint16_t(far)) * 0x10001u));
      for (; x + 16 <= columns; x += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i seed = _mm_or_si128(_mm_cmpeq_epi8(bytes, seedCode), _mm_cmpeq_epi8(bytes, lineCode));
        if (const unsigned open = ~unsigned(_mm_movemask_epi8(seed)) & 0xFFFFu; open != 0) {
          first = std::min(first, x + __builtin_ctz(open));
          end = x + 32 - __builtin_clz(open);
        }
        const __m128i low = _mm_unpacklo_epi8(seed, seed), high = _mm_unpackhi_epi8(seed, seed);
        const __m128i quarters[4] = {_mm_unpacklo_epi16(low, low), _mm_unpackhi_epi16(low, low),
                                     _mm_unpacklo_epi16(high, high), _mm_unpackhi_epi16(high, high)};
        for (int k = 0; k < 4; ++k)
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4 * k), _mm_andnot_si128(quarters[k], farBits));
      }
    }
#endif
    for (; x < columns; ++x) {
      const uint8_t value = row[static_cast<size_t>(x) * step];
      const bool seed = value == distanceField_t::seedCode || value == distanceField_t::lineCode;
      out[x] = seed ? seedVector : farVector;
      if (!seed) {
        first = std::min(first, x);
        end = x + 1;
      }
    }
    field.openSpans()[static_cast<size_t>(y)] = {first, end};
    if (!field.bordersAreSeeds) continue;
    if (y == 0 || y == rows - 1) {
      std::fill(out, out + columns, seedVector);
    } else {
      out[0] = seedVector;
      out[columns - 1] = seedVector;
    }
  }
  forwardPass(field);
  backwardPass(field);
}

namespace {

// The first pixel of the row from x on, before the last two columns, whose squared length
// lies above inner and at most outer; columns - 2 when none does. Four at a time where the
// processor can: most pixels lie far outside the band.
int nextInBand(const distanceField_t& field, int y, int x, int64_t inner, int64_t outer) {
  const int limit = field.columns() - 2;
  if (x >= limit) return limit;
  const distanceVector_t* row = &field.at(0, y);
#ifdef __SSE2__
  // Squared lengths of int16 vectors stay below 2^31: bounds beyond are clamped.
  const __m128i low = _mm_set1_epi32(int32_t(std::clamp<int64_t>(inner, -1, INT32_MAX)));
  const __m128i high = _mm_set1_epi32(int32_t(std::clamp<int64_t>(outer, -1, INT32_MAX)));
  for (; x + 4 <= limit; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const __m128i length = _mm_madd_epi16(v, v);
    const __m128i in = _mm_andnot_si128(_mm_cmpgt_epi32(length, high), _mm_cmpgt_epi32(length, low));
    const int found = _mm_movemask_epi8(in);
    if (found != 0) return x + __builtin_ctz(unsigned(found)) / 4;
  }
#endif
  for (; x < limit; ++x) {
    const int64_t length = row[x].lengthSquared();
    if (length > inner && length <= outer) break;
  }
  return x;
}

}  // namespace

void traceDistanceContour(const distanceField_t& field, int32_t a, std::vector<twoDsegm_t>& out) {
  out.clear();
  if (field.rows() < 4) return;
  const int64_t outer = int64_t(a) * a;
  const int64_t inner = int64_t(a - 3) * (a - 3);
  const auto beyond = [&](int x, int y) { return field.at(x, y).lengthSquared() > outer; };
  for (int y = 1; y + 2 < field.rows(); ++y) {
    for (int x = nextInBand(field, y, 1, inner, outer); x + 2 < field.columns();
         x = nextInBand(field, y, x + 1, inner, outer)) {
      const double c = x, r = y;
      if (beyond(x + 1, y)) out.push_back(twoDsegm_t::makeLine({c + 1, r}, {c + 1, r + 1}));
      if (beyond(x, y + 1)) out.push_back(twoDsegm_t::makeLine({c, r + 1}, {c + 1, r + 1}));
      if (beyond(x - 1, y)) out.push_back(twoDsegm_t::makeLine({c, r + 1}, {c, r}));
      if (beyond(x, y - 1)) out.push_back(twoDsegm_t::makeLine({c, r}, {c + 1, r}));
    }
  }
}
