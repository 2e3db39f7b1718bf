#include "distanceField.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#endif

void distanceField_t::resize(int rows, int columns, int storedX, int storedY, int storedRows, int storedColumns) {
  rows_ = std::max(rows, 0);
  columns_ = std::max(columns, 0);
  storedX_ = storedX;
  storedY_ = storedY;
  storedRows_ = std::max(storedRows, 0);
  storedColumns_ = std::max(storedColumns, 0);
  // Storage is kept from layer to layer; makeDistanceField sets every vector anyway.
  vectors_.resize(static_cast<size_t>(storedRows_) * storedColumns_);
}

uint8_t* distanceField_t::borrowBytes(size_t count) {
  const size_t vectors = (count + sizeof(distanceVector_t) - 1) / sizeof(distanceVector_t);
  if (vectors_.size() < vectors) vectors_.resize(vectors);
  rows_ = columns_ = storedRows_ = storedColumns_ = 0;
  return reinterpret_cast<uint8_t*>(vectors_.data());
}

namespace {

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

#if defined(__x86_64__) && defined(__SSE2__)
#define QV_FIELD_WIDE 1
// finishedRowOffers' four-pixel step eight at a time, where the processor has AVX2; the same
// integers. Returns where it stopped: fewer than eight pixels before limit.
__attribute__((target("avx2"))) int finishedRowOffersWide(distanceVector_t* best, int32_t* bestLength,
                                                         const distanceVector_t* finished, int x, int limit,
                                                         int dy, int32_t reachSquared) {
  const __m256i reach = _mm256_set1_epi32(reachSquared);
  const __m256i reachAndOne = _mm256_set1_epi32(reachSquared + 1);
  const __m256i none = _mm256_set1_epi32(INT32_MAX);
  const uint32_t down = uint32_t(uint16_t(int16_t(dy))) << 16;
  const __m256i moves[3] = {_mm256_set1_epi32(int32_t(down | 1u)), _mm256_set1_epi32(int32_t(down)),
                            _mm256_set1_epi32(int32_t(down | 0xFFFFu))};
  for (; x + 8 <= limit; x += 8) {
    const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(finished + x - 1));
    const __m256i right = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(finished + x + 1));
    const __m256i far = _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_madd_epi16(left, left), reach),
                                         _mm256_cmpgt_epi32(_mm256_madd_epi16(right, right), reach));
    if (_mm256_movemask_epi8(far) == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(bestLength + x), none);
      continue;
    }
    __m256i vector = _mm256_setzero_si256(), length = none;
    for (int k = 0; k < 3; ++k) {
      const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(finished + x - 1 + k));
      const __m256i inReach = _mm256_cmpgt_epi32(reachAndOne, _mm256_madd_epi16(n, n));
      const __m256i candidate = _mm256_add_epi16(n, moves[k]);
      const __m256i candidateLength = _mm256_blendv_epi8(none, _mm256_madd_epi16(candidate, candidate), inReach);
      const __m256i shorter = _mm256_cmpgt_epi32(length, candidateLength);
      vector = _mm256_blendv_epi8(vector, candidate, shorter);
      length = _mm256_blendv_epi8(length, candidateLength, shorter);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(best + x), vector);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bestLength + x), length);
  }
  return x;
}

// Set before main: the processor's features are read here first, whatever order the
// constructors run in.
const bool fieldWide = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// The offers of the finished row (dy = +1 going down, -1 going up) to the pixels from first
// to limit, each the first of the shortest among those from the neighbours to its left,
// straight and to its right, in that order; neighbours beyond the reach offer nothing.
void finishedRowOffers(distanceField_t& field, const distanceVector_t* finished, int first, int limit, int dy) {
  distanceField_t::rowOffers_t& offers = field.rowOffers();
  distanceVector_t* best = offers.vectors.data();
  int32_t* bestLength = offers.lengths.data();
  const int32_t reachSquared = field.reachSquared;
  int x = first;
#ifdef __SSE2__
  // Three offers per pixel, four pixels at a time; a later offer wins only when shorter.
  const __m128i reach = _mm_set1_epi32(reachSquared);
  const __m128i none = _mm_set1_epi32(INT32_MAX);
  const auto move = [](int mx, int my) {
    return _mm_set1_epi32(int32_t(uint32_t(uint16_t(int16_t(mx))) | (uint32_t(uint16_t(int16_t(my))) << 16)));
  };
  const __m128i moves[3] = {move(1, dy), move(0, dy), move(-1, dy)};
  const __m128i reachBits = _mm_set1_epi32(reachSquared);
#ifdef QV_FIELD_WIDE
  if (fieldWide) x = finishedRowOffersWide(best, bestLength, finished, x, limit, dy, reachSquared);
#endif
  for (; x + 4 <= limit; x += 4) {
    // Six neighbours beyond the reach offer nothing: most of a wide part is that far inside.
    const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(finished + x - 1));
    const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(finished + x + 1));
    const __m128i far = _mm_and_si128(_mm_cmpgt_epi32(_mm_madd_epi16(left, left), reachBits),
                                      _mm_cmpgt_epi32(_mm_madd_epi16(right, right), reachBits));
    if (_mm_movemask_epi8(far) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(bestLength + x), none);
      continue;
    }
    __m128i vector = _mm_setzero_si128(), length = none;
    for (int k = 0; k < 3; ++k) {
      const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(finished + x - 1 + k));
      const __m128i inReach = _mm_cmpgt_epi32(_mm_add_epi32(reach, _mm_set1_epi32(1)), _mm_madd_epi16(n, n));
      const __m128i candidate = _mm_add_epi16(n, moves[k]);
      const __m128i candidateLength = _mm_or_si128(_mm_and_si128(inReach, _mm_madd_epi16(candidate, candidate)),
                                                   _mm_andnot_si128(inReach, none));
      const __m128i shorter = _mm_cmpgt_epi32(length, candidateLength);
      vector = _mm_or_si128(_mm_and_si128(shorter, candidate), _mm_andnot_si128(shorter, vector));
      length = _mm_or_si128(_mm_and_si128(shorter, candidateLength), _mm_andnot_si128(shorter, length));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(best + x), vector);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bestLength + x), length);
  }
#endif
  for (; x < limit; ++x) {
    distanceVector_t vector{};
    int32_t length = INT32_MAX;
    for (int k = 0; k < 3; ++k) {
      const distanceVector_t& n = finished[x - 1 + k];
      if (n.lengthSquared() > reachSquared) continue;
      const distanceVector_t candidate{static_cast<int16_t>(n.dx + 1 - k), static_cast<int16_t>(n.dy + dy)};
      if (candidate.lengthSquared() < length) {
        vector = candidate;
        length = candidate.lengthSquared();
      }
    }
    best[x] = vector;
    bestLength[x] = length;
  }
}

// One walk along a row, ahead = +1 to the right, -1 to the left: every open pixel takes the
// offer of the pixel walked from when shorter, then the finished row's offer (offers may be
// null). The pixel walked from is carried in a register: reading it back right after it
// was stored would wait for the store.
template <int ahead>
void walkRow(distanceVector_t* row, const distanceField_t::rowOffers_t* offers, int first, int limit,
             int32_t reachSquared) {
  const distanceVector_t* offer = offers ? offers->vectors.data() : nullptr;
  const int32_t* offerLength = offers ? offers->lengths.data() : nullptr;
  const auto open = [&](int x) {
    return ahead > 0 ? nextOpen(row, x, limit) : previousOpen(row, x, first - 1);
  };
  const auto inside = [&](int x) { return ahead > 0 ? x < limit : x >= first; };
  // Pixels left to walk one by one after four taken at once turned out to need it.
  int oneByOne = 0;
  for (int x = open(ahead > 0 ? first : limit - 1); inside(x); x = open(x + ahead)) {
    distanceVector_t from = row[x - ahead];
    // (dx + ahead)² + dy² from the length in hand: the walk waits on nothing else.
    int32_t fromLength = from.lengthSquared();
    for (; inside(x); x += ahead) {
#ifdef __SSE2__
      if (oneByOne == 0 && inside(x + 3 * ahead)) {
        const int low = ahead > 0 ? x : x - 3;
        const __m128i own = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + low));
        const __m128i ownLength = _mm_madd_epi16(own, own);
        const __m128i reach = _mm_set1_epi32(reachSquared);
        const __m128i none = _mm_set1_epi32(INT32_MAX);
        const __m128i offered =
            offerLength ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(offerLength + low)) : none;
        // Four pixels beyond the reach, offered nothing, walked from one beyond it: unchanged.
        if (fromLength > reachSquared &&
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi32(ownLength, reach), _mm_cmpeq_epi32(offered, none))) ==
                0xFFFF) {
          x += 3 * ahead;
          from = row[x];
          fromLength = from.lengthSquared();
          continue;
        }
        // Otherwise the four as if the pixel walked from changed none of them, which holds
        // unless its offer wins somewhere with another vector than the one assumed.
        const __m128i open = _mm_cmpgt_epi32(ownLength, _mm_set1_epi32(1));
        const __m128i takeOffer = _mm_and_si128(open, _mm_cmpgt_epi32(ownLength, offered));
        const __m128i offeredVector =
            offer ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(offer + low)) : _mm_setzero_si128();
        const __m128i assumed = _mm_or_si128(_mm_and_si128(takeOffer, offeredVector), _mm_andnot_si128(takeOffer, own));
        int32_t fromBits;
        std::memcpy(&fromBits, &from, sizeof fromBits);
        const __m128i fromLane = _mm_cvtsi32_si128(fromBits);
        const __m128i walkedFrom = ahead > 0 ? _mm_or_si128(_mm_slli_si128(assumed, 4), fromLane)
                                             : _mm_or_si128(_mm_srli_si128(assumed, 4), _mm_slli_si128(fromLane, 12));
        const __m128i inReach = _mm_cmpgt_epi32(_mm_add_epi32(reach, _mm_set1_epi32(1)), _mm_madd_epi16(walkedFrom, walkedFrom));
        const __m128i candidate = _mm_add_epi16(walkedFrom, _mm_set1_epi32(int32_t(uint16_t(int16_t(ahead)))));
        const __m128i candidateLength = _mm_madd_epi16(candidate, candidate);
        const __m128i taken = _mm_and_si128(_mm_and_si128(open, inReach), _mm_cmpgt_epi32(ownLength, candidateLength));
        const __m128i kept = _mm_andnot_si128(_mm_cmpgt_epi32(candidateLength, offered), taken);
        const __m128i wrong = _mm_andnot_si128(_mm_cmpeq_epi32(candidate, assumed), kept);
        if (_mm_movemask_epi8(wrong) == 0) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(row + low), assumed);
          x += 3 * ahead;
          from = row[x];
          fromLength = from.lengthSquared();
          continue;
        }
        oneByOne = 4;
      }
      if (oneByOne > 0) --oneByOne;
#endif
      distanceVector_t v = row[x];
      int32_t length = v.lengthSquared();
      if (length < 2) break;
      if (fromLength <= reachSquared) {
        const int32_t candidateLength = fromLength + 2 * ahead * from.dx + 1;
        if (candidateLength < length) {
          v = {static_cast<int16_t>(from.dx + ahead), from.dy};
          length = candidateLength;
        }
      }
      if (offer && offerLength[x] < length) {
        v = offer[x];
        length = offerLength[x];
      }
      row[x] = v;
      from = v;
      fromLength = length;
    }
  }
}

// One pass's work on row y, dy = +1 going down (the finished row above), -1 going up. The
// walks along one run neither read nor change another's pixels: the seeds between them stay.
template <int dy>
void passRow(distanceField_t& field, int y) {
  const int columns = field.storedColumns();
  const distanceField_t::openSpan_t span = field.openSpans()[y];
  if (std::max(span.first, 1) >= std::min(span.end, columns - 1)) return;
  std::vector<distanceField_t::openSpan_t>& spans = field.openSpans();
  if (spans[y].beyondReach && spans[y - dy].beyondReach) return;
  spans[y].beyondReach = false;
  const std::vector<distanceField_t::openRun_t>& runs = field.openRuns();
  for (uint32_t r = field.rowRuns()[y]; r < field.rowRuns()[y + 1]; ++r) {
    const int first = std::max(runs[r].first, 1), limit = std::min(runs[r].end, columns - 1);
    if (first >= limit) continue;
    finishedRowOffers(field, &field.stored(0, y - dy), first, limit, dy);
    walkRow<dy>(&field.stored(0, y), &field.rowOffers(), first, limit, field.reachSquared);
    walkRow<-dy>(&field.stored(0, y), nullptr, first, limit, field.reachSquared);
  }
}

void forwardPass(distanceField_t& field) {
  for (int y = 1; y + 1 < field.storedRows(); ++y) passRow<1>(field, y);
}

void backwardPass(distanceField_t& field) {
  for (int y = field.storedRows() - 2; y >= 1; --y) passRow<-1>(field, y);
}

// Whether a pixel of this value starts as a seed.
inline bool isSeed(uint8_t value) { return value == distanceField_t::seedCode || value == distanceField_t::lineCode; }

// The first column of the row from x on, before limit, that does not start as a seed; limit
// when none.
int nextNonSeed(const uint8_t* row, size_t step, int x, int limit) {
#ifdef __SSE2__
  if (step == 1) {
    const __m128i seedCode = _mm_set1_epi8(static_cast<char>(distanceField_t::seedCode));
    const __m128i lineCode = _mm_set1_epi8(static_cast<char>(distanceField_t::lineCode));
    for (; x + 16 <= limit; x += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
      const unsigned seeds =
          unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, seedCode), _mm_cmpeq_epi8(bytes, lineCode))));
      if (seeds != 0xFFFFu) return x + __builtin_ctz(~seeds & 0xFFFFu);
    }
  }
#endif
  while (x < limit && isSeed(row[size_t(x) * step])) ++x;
  return x;
}

// The box of the source's pixels that do not start as seeds, with a pixel round it where the
// source goes on, its first column brought down to a multiple of 16; empty when there are none.
void storedBox(const PixRChar& source, int& x0, int& y0, int& x1, int& y1) {
  const int rows = static_cast<int>(source.rows()), columns = static_cast<int>(source.columns());
  const size_t step = source.bytesPerPixel();
  int first = columns, last = -1, top = rows, bottom = -1;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = source.data() + static_cast<size_t>(y) * source.rowBytes();
    const int x = nextNonSeed(row, step, 0, columns);
    if (x == columns) continue;
    top = std::min(top, y);
    bottom = y;
    first = std::min(first, x);
    int end = columns - 1;
    while (end > last && isSeed(row[size_t(end) * step])) --end;
    last = std::max(last, end);
  }
  if (bottom < 0) {
    x0 = y0 = x1 = y1 = 0;
    return;
  }
  x0 = std::max(first - 1, 0) / 16 * 16;
  x1 = std::min(last + 2, columns);
  y0 = std::max(top - 1, 0);
  y1 = std::min(bottom + 2, rows);
}

}  // namespace

void makeDistanceField(distanceField_t& field, const PixRChar& source) {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  storedBox(source, x0, y0, x1, y1);
  field.resize(static_cast<int>(source.rows()), static_cast<int>(source.columns()), x0, y0, y1 - y0, x1 - x0);
  const int rows = field.storedRows();
  const int columns = field.storedColumns();
  if (rows == 0 || columns == 0) return;
  // Rows that go on beyond the box hold seeds there.
  const bool seedsBeside = x0 > 0 || x1 < field.columns();
  const int16_t far = static_cast<int16_t>(std::clamp(field.reach + 3, 0, 32767));
  const distanceVector_t seedVector{}, farVector{far, far};
  const size_t step = source.bytesPerPixel();
  field.openSpans().resize(static_cast<size_t>(rows));
  std::vector<distanceField_t::openRun_t>& runs = field.openRuns();
  runs.clear();
  field.rowRuns().resize(static_cast<size_t>(rows) + 1);
  field.rowOffers().vectors.resize(static_cast<size_t>(columns));
  field.rowOffers().lengths.resize(static_cast<size_t>(columns));
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = source.data() + static_cast<size_t>(y + y0) * source.rowBytes() + static_cast<size_t>(x0) * step;
    distanceVector_t* out = &field.stored(0, y);
    int x = 0;
    int first = columns, end = 0;
    bool seeded = seedsBeside;
    field.rowRuns()[static_cast<size_t>(y)] = static_cast<uint32_t>(runs.size());
    // Pixels from..to - 1 hold the row's next ones that did not start as seeds.
    const auto open = [&](int from, int to) {
      if (end > 0 && from - runs.back().end < distanceField_t::minSeedGap)
        runs.back().end = to;
      else
        runs.push_back({from, to});
    };
#ifdef __SSE2__
    if (step == 1) {
      static_assert(sizeof(distanceVector_t) == 4);
      const __m128i seedCode = _mm_set1_epi8(static_cast<char>(distanceField_t::seedCode));
      const __m128i lineCode = _mm_set1_epi8(static_cast<char>(distanceField_t::lineCode));
      const __m128i farBits = _mm_set1_epi32(int32_t(uint32_t(uint16_t(far)) * 0x10001u));
      for (; x + 16 <= columns; x += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i seed = _mm_or_si128(_mm_cmpeq_epi8(bytes, seedCode), _mm_cmpeq_epi8(bytes, lineCode));
        const unsigned notSeeds = ~unsigned(_mm_movemask_epi8(seed)) & 0xFFFFu;
        seeded = seeded || notSeeds != 0xFFFFu;
        if (notSeeds != 0) {
          first = std::min(first, x + __builtin_ctz(notSeeds));
          open(x + __builtin_ctz(notSeeds), x + 32 - __builtin_clz(notSeeds));
          end = x + 32 - __builtin_clz(notSeeds);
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
      seeded = seeded || seed;
      if (!seed) {
        first = std::min(first, x);
        open(x, x + 1);
        end = x + 1;
      }
    }
    // A row of no seeds starts wholly beyond the reach.
    field.openSpans()[static_cast<size_t>(y)] = {first, end, !seeded};
    if (!field.bordersAreSeeds) continue;
    field.openSpans()[static_cast<size_t>(y)].beyondReach = false;
    if (y + y0 == 0 || y + y0 == field.rows() - 1) {
      std::fill(out, out + columns, seedVector);
    } else {
      if (x0 == 0) out[0] = seedVector;
      if (x1 == field.columns()) out[columns - 1] = seedVector;
    }
  }
  field.rowRuns()[static_cast<size_t>(rows)] = static_cast<uint32_t>(runs.size());
  forwardPass(field);
  backwardPass(field);
}

namespace {

// The first pixel of the row from x on, before limit, whose squared length lies above inner
// and at most outer; limit when none does. Four at a time where the processor can: most
// pixels lie far outside the band.
int nextInBand(const distanceField_t& field, int y, int x, int limit, int64_t inner, int64_t outer) {
  if (x >= limit) return limit;
  const distanceVector_t* row = &field.stored(0, y);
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
  if (field.rows() < 4 || field.columns() < 4) return;
  const int64_t outer = int64_t(a) * a;
  const int64_t inner = int64_t(a - 3) * (a - 3);
  const auto beyond = [&](int x, int y) { return field.stored(x, y).lengthSquared() > outer; };
  // Seeds lie in no band: only the runs of pixels that did not start as seeds are looked at,
  // all of them in the stored box, their neighbours too.
  const std::vector<distanceField_t::openRun_t>& runs = field.openRuns();
  const std::vector<uint32_t>& rowRuns = field.rowRuns();
  const int x0 = field.storedX(), y0 = field.storedY();
  for (int y = std::max(1 - y0, 0); y < field.storedRows() && y + y0 + 2 < field.rows(); ++y) {
    for (uint32_t r = rowRuns[size_t(y)]; r < rowRuns[size_t(y) + 1]; ++r) {
      const int limit = std::min(runs[r].end, field.columns() - 2 - x0);
      for (int x = nextInBand(field, y, std::max(runs[r].first, 1 - x0), limit, inner, outer); x < limit;
           x = nextInBand(field, y, x + 1, limit, inner, outer)) {
        const double c = x + x0, row = y + y0;
        if (beyond(x + 1, y)) out.push_back(twoDsegm_t::makeLine({c + 1, row}, {c + 1, row + 1}));
        if (beyond(x, y + 1)) out.push_back(twoDsegm_t::makeLine({c, row + 1}, {c + 1, row + 1}));
        if (beyond(x - 1, y)) out.push_back(twoDsegm_t::makeLine({c, row + 1}, {c, row}));
        if (beyond(x, y - 1)) out.push_back(twoDsegm_t::makeLine({c, row}, {c + 1, row}));
      }
    }
  }
}
