#include "antiGluePen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lineWalk.h"
#include "pixelBlocks.h"

antiGluePen_t::antiGluePen_t(int r, bool allowDouble, int safe)
    : radius(r), allowDoubleAG(allowDouble), safeDistance(safe) {
  for (int i = 0; i <= std::max(r, 0); ++i) chord.push_back(static_cast<int>(std::sqrt(double(r) * r - double(i) * i) + 0.5));
}

bool lineIsClear(byteRaster_t& work, int x0, int y0, int x1, int y1, bool coveredAllowed) {
  const auto clear = [&](int64_t x, int64_t y) {
    if (!work.contains(x, y)) return false;
    const uint8_t v = work.at(int(x), int(y));
    return v == wasteCode || (coveredAllowed && v == coveredCode);
  };
  // Only whether every pixel of the walk is clear counts, not the order they are met in:
  // the ends first, then the walk up to its first pixel that is not.
  const int64_t dx = std::llabs(int64_t(x1) - x0), dy = std::llabs(int64_t(y1) - y0);
  const int64_t steps = std::max(dx, dy);
  if (steps > maxLineWalkSteps || !clear(x0, y0) || !clear(x1, y1)) return false;
  const bool alongX = dx >= dy;
  const int64_t along = alongX ? (x1 > x0 ? 1 : -1) : (y1 > y0 ? 1 : -1);
  const int64_t across = alongX ? (y1 > y0) - (y1 < y0) : (x1 > x0) - (x1 < x0);
  const int64_t minor = alongX ? dy : dx;
  int64_t e = steps / 2 - (x1 < x0 && steps % 2 == 0 ? 1 : 0);
  int64_t major = alongX ? x0 : y0, other = alongX ? y0 : x0;
  const auto clearAt = [&](int64_t m, int64_t o) { return alongX ? clear(m, o) : clear(o, m); };
  for (int64_t i = 0; i < steps; ++i) {
    major += along;
    e += minor;
    if (e >= steps) {
      // The side step has a pixel of its own: the walk is four-connected.
      if (!clearAt(major, other)) return false;
      other += across;
      e -= steps;
    }
    if (!clearAt(major, other)) return false;
  }
  return true;
}

namespace {

// A change of pixel codes that changes nothing a second time, done to the pixels first ..
// last of a row sixteen at a time: a run's last block may overlap the one before it, and a
// short run is done as a block of the row with the pixels outside it left out. block
// changes the picked ones of sixteen pixels, pixel one pixel.
template <class Block, class Pixel>
void changeRun(uint8_t* row, int columns, int64_t first, int64_t last, Block block, Pixel pixel) {
  const int64_t count = last - first + 1;
  if (count <= 0) return;
  const auto change = [&](uint8_t* p, pixelMask16_t picked) { storePixels(p, block(loadPixels(p), picked)); };
  const pixelMask16_t all = pixelMask16_t{} == 0;
  if (count >= 16) {
    int64_t x = first;
    for (; x + 16 <= last + 1; x += 16) change(row + x, all);
    if (x <= last) change(row + last - 15, all);
    return;
  }
  const pixels16_t lanes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  if (first + 16 <= columns) {
    change(row + first, lanes < uint8_t(count));
  } else if (last >= 15) {
    change(row + last - 15, lanes >= uint8_t(16 - count));
  } else {
    for (int64_t x = first; x <= last; ++x) pixel(row[x]);
  }
}

// Pixels of code from become to, those of alsoFrom alsoTo; the others stay.
template <uint8_t from, uint8_t to, uint8_t alsoFrom, uint8_t alsoTo>
void recodeRun(uint8_t* row, int columns, int64_t first, int64_t last) {
  changeRun(
      row, columns, first, last,
      [](pixels16_t b, pixelMask16_t picked) {
        return setWhere(setWhere(b, picked & (b == from), to), picked & (b == alsoFrom), alsoTo);
      },
      [](uint8_t& v) {
        if (v == from) v = to;
        else if (v == alsoFrom) v = alsoTo;
      });
}

// Waste pixels (60) become covered (128), held-back ones (80) held-back covered (100).
void coverRun(uint8_t* row, int columns, int64_t first, int64_t last) {
  recodeRun<wasteCode, coveredCode, heldBackWasteCode, heldBackCoveredCode>(row, columns, first, last);
}

// Held-back pixels (80) become waste (60), held-back covered ones (100) covered (128).
void restoreRun(uint8_t* row, int columns, int64_t first, int64_t last) {
  recodeRun<heldBackWasteCode, wasteCode, heldBackCoveredCode, coveredCode>(row, columns, first, last);
}

}  // namespace

namespace {

struct rowSpan_t {
  int64_t first = 10000000;
  int64_t last = -1;
  bool touched = false;
};

// The pixels of each row under the pen's capsule along the chord from b to e, from one
// column to another: spans[y - firstRow] for rows firstRow on. False when there are none.
bool capsuleSpans(const antiGluePen_t& pen, byteRaster_t& work, const vec2d_t& b, const vec2d_t& e,
                  std::vector<rowSpan_t>& spans, int& firstRow) {
  const int r = pen.radius;
  firstRow = static_cast<int>(std::fmin(b.y, e.y)) - r - 1;
  const int lastRow = static_cast<int>(std::fmax(b.y, e.y)) + r + 1;
  if (!(lastRow >= firstRow) || lastRow - firstRow > (1 << 24)) return false;
  spans.assign(static_cast<size_t>(lastRow - firstRow + 1), rowSpan_t{});
  const int first = firstRow;
  const auto extend = [&](int64_t x, int64_t y) {
    if (y < first || y > lastRow) return;
    rowSpan_t& s = spans[static_cast<size_t>(y - first)];
    s.first = std::min(s.first, x);
    s.last = std::max(s.last, x);
    s.touched = true;
  };
  const auto inside = [&](const vec2d_t& p) { return p.x >= 0 && p.y >= 0 && p.x < work.columns() && p.y < work.rows(); };

  vec2d_t n{-(e.y - b.y), e.x - b.x};
  n.normalize();
  const vec2d_t o = n * double(r);
  for (const double side : {1.0, -1.0}) {
    const vec2d_t p = b + o * side, q = e + o * side;
    const intPoint2d_t pi = (p + vec2d_t{0.5, 0.5}).toIntPoint(), qi = (q + vec2d_t{0.5, 0.5}).toIntPoint();
    if (!inside({double(pi.x), double(pi.y)}) || !inside({double(qi.x), double(qi.y)})) continue;
    walkIntegerLine(pi.x, pi.y, qi.x, qi.y, true, extend);
  }
  for (const vec2d_t& c : {b, e}) {
    const int cy = static_cast<int>(c.y), cx = static_cast<int>(c.x);
    const int top = std::max(static_cast<int>(c.y - r), first), bottom = std::min(static_cast<int>(c.y + r), lastRow);
    // The cap's chord on a row: its left end can only lower the first column, its right
    // end only raise the last.
    for (int y = top; y <= bottom; ++y) {
      const int w = pen.chord[static_cast<size_t>(std::min(std::abs(y - cy), r))];
      rowSpan_t& s = spans[static_cast<size_t>(y - first)];
      s.first = std::min<int64_t>(s.first, cx - w);
      s.last = std::max<int64_t>(s.last, cx + w);
      s.touched = true;
    }
  }
  return true;
}

}  // namespace

void coverSegment(const antiGluePen_t& pen, pixRCharHandle_t& handle, const vec2d_t& b, const vec2d_t& e) {
  byteRaster_t work(handle);
  std::vector<rowSpan_t> spans;
  int firstRow = 0;
  if (!capsuleSpans(pen, work, b, e, spans, firstRow)) return;
  const int lastRow = firstRow + int(spans.size()) - 1;
  for (int y = std::max(firstRow, 0); y <= lastRow && y < work.rows(); ++y) {
    const rowSpan_t& s = spans[static_cast<size_t>(y - firstRow)];
    if (!s.touched) continue;
    coverRun(work.row(y), work.columns(), std::max<int64_t>(s.first, 0), std::min<int64_t>(s.last, work.columns() - 1));
  }
}

void coverLoop(const antiGluePen_t& pen, pixRCharHandle_t& handle, const segmentPath_t& loop) {
  // Covering does the same whatever the order and however often: the runs that the capsules
  // of consecutive segments, mostly overlapping, put on a row are joined and covered once.
  if (loop.empty()) return;
  byteRaster_t work(handle);
  std::vector<rowSpan_t> pending(static_cast<size_t>(std::max(work.rows(), 0)));
  int lowest = work.rows(), highest = -1;
  std::vector<rowSpan_t> spans;
  const auto cover = [&](int y, const rowSpan_t& s) { coverRun(work.row(y), work.columns(), s.first, s.last); };
  for (const twoDsegm_t& segment : loop) {
    int firstRow = 0;
    if (!capsuleSpans(pen, work, segment.begPoint(), segment.endPoint(), spans, firstRow)) continue;
    const int lastRow = firstRow + int(spans.size()) - 1;
    for (int y = std::max(firstRow, 0); y <= lastRow && y < work.rows(); ++y) {
      const rowSpan_t& s = spans[static_cast<size_t>(y - firstRow)];
      if (!s.touched) continue;
      const int64_t first = std::max<int64_t>(s.first, 0), last = std::min<int64_t>(s.last, work.columns() - 1);
      if (first > last) continue;
      rowSpan_t& p = pending[static_cast<size_t>(y)];
      if (p.touched && first <= p.last + 1 && p.first <= last + 1) {
        p.first = std::min(p.first, first);
        p.last = std::max(p.last, last);
        continue;
      }
      if (p.touched) cover(y, p);
      p = {first, last, true};
      lowest = std::min(lowest, y);
      highest = std::max(highest, y);
    }
  }
  for (int y = lowest; y <= highest; ++y)
    if (pending[static_cast<size_t>(y)].touched) cover(y, pending[static_cast<size_t>(y)]);
}

namespace {

// Of sixteen field vectors, bit k set where the squared length lies above 0 and at most
// most[k].
pixels16_t reachBits(const distanceVector_t* vectors, const int32_t* most, size_t count) {
  static_assert(sizeof(distanceVector_t) == 4);
  pixels16_t bits{};
#if defined(__SSE2__)
  // dx * dx + dy * dy of four vectors at once, as the instruction set offers it.
  __m128i g[4];
  for (int j = 0; j < 4; ++j) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(vectors + 4 * j));
    g[j] = _mm_madd_epi16(v, v);
  }
  const __m128i zero = _mm_setzero_si128();
  for (size_t k = 0; k < count; ++k) {
    const __m128i limit = _mm_set1_epi32(most[k]);
    __m128i in[4];
    for (int j = 0; j < 4; ++j) in[j] = _mm_andnot_si128(_mm_cmpgt_epi32(g[j], limit), _mm_cmpgt_epi32(g[j], zero));
    const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(in[0], in[1]), _mm_packs_epi32(in[2], in[3]));
    pixels16_t mask, bit;
    std::memcpy(&mask, &bytes, sizeof mask);
    std::memset(&bit, int(1u << k), sizeof bit);
    bits |= mask & bit;
  }
#else
  for (int i = 0; i < 16; ++i) {
    const int32_t g = vectors[i].lengthSquared();
    for (size_t k = 0; k < count; ++k)
      if (g > 0 && g <= most[k]) bits[i] |= uint8_t(1u << k);
  }
#endif
  return bits;
}

// Calls block(x) for each x, a multiple of 16 with x + 16 <= columns, whose sixteen pixels of
// row y meet the field's open runs, and pixel(x) for each pixel of those runs beyond the last
// such block; every block and pixel of the row when there is no field. Runs lie at least
// minSeedGap apart, so no block is met twice.
template <class Block, class Pixel>
void forOpenBlocks(const distanceField_t* field, int y, int columns, Block block, Pixel pixel) {
  const int blocksEnd = columns / 16 * 16;
  if (field == nullptr) {
    for (int x = 0; x < blocksEnd; x += 16) block(x);
    for (int x = blocksEnd; x < columns; ++x) pixel(x);
    return;
  }
  const int stored = y - field->storedY();
  if (stored < 0 || stored >= field->storedRows()) return;
  const std::vector<distanceField_t::openRun_t>& runs = field->openRuns();
  const std::vector<uint32_t>& rowRuns = field->rowRuns();
  const int x0 = field->storedX();
  for (uint32_t r = rowRuns[size_t(stored)]; r < rowRuns[size_t(stored) + 1]; ++r) {
    const int first = std::max(x0 + runs[r].first, 0), end = std::min(x0 + runs[r].end, columns);
    int x = first / 16 * 16;
    for (; x < end && x < blocksEnd; x += 16) block(x);
    for (x = std::max(x, first); x < end; ++x) pixel(x);
  }
}

// A held-back pixel stays held back when covered, so that no later link of the fill runs
// through the band along the parts; part and line pixels keep their codes.
void markCovered(uint8_t& v) {
  if (v == heldBackWasteCode || v == heldBackCoveredCode)
    v = heldBackCoveredCode;
  else if (v != 0 && v != distanceField_t::seedCode)
    v = coveredCode;
}

void markCoveredRun(uint8_t* row, int columns, int64_t first, int64_t last) {
  changeRun(
      row, columns, first, last,
      [](pixels16_t b, pixelMask16_t picked) {
        const pixelMask16_t held = (b == heldBackWasteCode) | (b == heldBackCoveredCode);
        const pixelMask16_t other = ~held & (b != 0) & (b != distanceField_t::seedCode);
        return setWhere(setWhere(b, picked & held, heldBackCoveredCode), picked & other, coveredCode);
      },
      markCovered);
}

struct pixel_t {
  int x, y;
};

class zigZagFill_t {
 public:
  // field: as the reach's, null to look for waste in whole rows.
  zigZagFill_t(antiGluePen_t& pen, pixRCharHandle_t& handle, const distanceField_t* field, strokeLists_t& lists)
      : pen_(pen), handle_(handle), w_(handle), field_(field), lists_(lists) {}

  void run() {
    lists_.emplace_back();
    pixel_t p;
    while (scan(p)) chain(p);
    tidyShortLists(pen_, handle_, lists_);
  }

 private:
  uint8_t at(int x, int y) { return w_.at(x, y); }

  // The first (last) waste pixel of row y in columns from .. to, or -1. Waste lies only in
  // the field's open runs, which on a large layer hold a small part of each row.
  int64_t firstWaste(int64_t y, int64_t from, int64_t to) { return findWaste(y, from, to, false); }
  int64_t lastWaste(int64_t y, int64_t from, int64_t to) { return findWaste(y, from, to, true); }
  int64_t findWaste(int64_t y, int64_t from, int64_t to, bool last) {
    if (from > to) return -1;
    const uint8_t* row = w_.row(int(y));
    const auto search = [&](int64_t a, int64_t b) -> int64_t {
      if (a > b) return -1;
      const size_t count = size_t(b - a + 1);
      const void* found = last ? memrchr(row + a, wasteCode, count) : std::memchr(row + a, wasteCode, count);
      return found ? static_cast<const uint8_t*>(found) - row : -1;
    };
    // A short stretch is read faster than its runs are looked up.
    if (field_ == nullptr || to - from < 2 * distanceField_t::minSeedGap) return search(from, to);
    const int64_t stored = y - field_->storedY();
    if (stored < 0 || stored >= field_->storedRows()) return -1;
    const std::vector<distanceField_t::openRun_t>& runs = field_->openRuns();
    const uint32_t begin = field_->rowRuns()[size_t(stored)], end = field_->rowRuns()[size_t(stored) + 1];
    const int64_t x0 = field_->storedX();
    for (uint32_t k = 0; k < end - begin; ++k) {
      const distanceField_t::openRun_t& run = runs[last ? end - 1 - k : begin + k];
      const int64_t found = search(std::max(from, x0 + run.first), std::min(to, x0 + run.end - 1));
      if (found >= 0) return found;
    }
    return -1;
  }

  // No pixel becomes waste during the fill, so each direction's scan goes on from where
  // it last found one.
  bool scan(pixel_t& p) {
    const int r = pen_.radius, rows = w_.rows(), columns = w_.columns();
    const int first = backward_ ? rows - r : r, last = backward_ ? r + 1 : rows - r - 1, step = backward_ ? -1 : 1;
    pixel_t& resume = backward_ ? backwardResume_ : forwardResume_;
    if (!resumeSet_[backward_]) resume = {r, first};
    resumeSet_[backward_] = true;
    for (int y = resume.y; backward_ ? y >= last : y <= last; y += step) {
      if (y < 0 || y >= rows) continue;
      const int from = y == resume.y ? resume.x : r, to = columns - r - 1;
      if (const int64_t x = firstWaste(y, from, to); x >= 0) {
        p = {int(x), y};
        resume = p;
        return true;
      }
    }
    resume = {r, last + step};
    return false;
  }

  void chain(pixel_t p) {
    bool linked = false;
    for (;;) {
      const int columns = w_.columns();
      int x = p.x + 1;
      while (x < columns - 1 && at(x, p.y) == wasteCode) ++x;
      const int right = x >= columns - 1 ? columns - 1 : x - 1;
      x = p.x - 1;
      while (x > 0 && at(x, p.y) == wasteCode) --x;
      const int left = x <= 0 ? 0 : x + 1;
      const bool toRight = std::abs(right - p.x) >= std::abs(left - p.x);
      const int far = toRight ? right : left, near = toRight ? left : right;
      pixel_t q{far, p.y};
      segmentPath_t& list = lists_.back();

      if (linked) {
        const vec2d_t linkBegin = list.back().begPoint(), linkEnd = list.back().endPoint();
        if ((linkEnd.x - linkBegin.x) * (q.x - p.x) < 0) {
          const int bx = static_cast<int>(linkBegin.x), by = static_cast<int>(linkBegin.y);
          const int ey = static_cast<int>(linkEnd.y);
          if (lineIsClear(w_, bx, by, near, ey, true)) {
            list.back() = twoDsegm_t::makeLine(linkBegin, {double(near), linkEnd.y});
            p.x = near;
          }
        }
      }
      list.push_back(twoDsegm_t::makeLine({double(p.x), double(p.y)}, {double(q.x), double(q.y)}));
      markStroke(p, q);
      if (linked) {
        const twoDsegm_t& link = list[list.size() - 2];
        coverSegment(pen_, handle_, link.begPoint(), link.endPoint());
        linked = false;
      }
      pixel_t n;
      bool nLinked = false;
      if (!nextStart(q, n, nLinked)) return;
      if (nLinked) {
        lists_.back().push_back(twoDsegm_t::makeLine({double(q.x), double(q.y)}, {double(n.x), double(n.y)}));
        linked = true;
      } else {
        lists_.emplace_back();
      }
      p = n;
    }
  }

  void markStroke(const pixel_t& p, const pixel_t& q) {
    const int r = pen_.radius;
    const int lo = std::min(p.x, q.x), hi = std::max(p.x, q.x);
    for (int i = -r; i <= r; ++i) {
      const int y = p.y + i;
      if (y < 0 || y >= w_.rows()) continue;
      const int w = pen_.chord[static_cast<size_t>(std::abs(i))];
      markCoveredRun(w_.row(y), w_.columns(), std::max(lo - w, 0), std::min(hi + w, w_.columns() - 1));
    }
  }

  bool nextStart(const pixel_t& q, pixel_t& n, bool& linked) {
    const int r = pen_.radius, rows = w_.rows(), columns = w_.columns();
    if ((!backward_ && q.y == rows - 1) || (backward_ && q.y == 0)) return false;
    for (int t = 2 * r - 1; t >= r; t -= 2) {
      const int y = backward_ ? q.y - t : q.y + t;
      if (y < 0 || y >= rows) continue;
      for (int k = 0; k < 2 * r; k += 2) {
        for (const int x : {q.x + k, q.x - k}) {
          if (x == q.x + k ? x >= columns : x <= 0) continue;
          if (at(x, y) == wasteCode && lineIsClear(w_, q.x, q.y, x, y, true)) {
            n = {x, y};
            linked = true;
            return true;
          }
        }
      }
    }
    if (!ringSearch(q, n)) return false;
    backward_ = n.y <= q.y;
    linked = lineIsClear(w_, q.x, q.y, n.x, n.y, pen_.allowDoubleAG);
    return true;
  }

  // Whether any waste pixel is left where the ring search looks; it goes on from where it
  // last found one, as no pixel becomes waste during the fill.
  bool wasteLeft() {
    const int r = pen_.radius, rows = w_.rows(), columns = w_.columns();
    const int lastRow = std::min(rows - r, rows - 1), lastColumn = std::min(columns - r, columns - 1);
    if (r > lastColumn) return false;
    for (; leftY_ <= lastRow; ++leftY_, leftX_ = r) {
      if (leftY_ < r) {
        leftY_ = r - 1;
        continue;
      }
      if (const int64_t x = firstWaste(leftY_, leftX_, lastColumn); x >= 0) {
        leftX_ = int(x);
        return true;
      }
    }
    return false;
  }

  // The first waste pixel on square rings round q: ring by ring outwards, each ring's left
  // column, right column, lower row and upper row in turn, each from its top or left end;
  // a side stays off once its ring leaves the pen's margin. The rings' columns are looked
  // for row by row, with memchr, nearest rows first, until no ring can come before the
  // best pixel found.
  bool ringSearch(const pixel_t& q, pixel_t& n) {
    if (!wasteLeft()) return false;
    const int64_t r = pen_.radius, rows = w_.rows(), columns = w_.columns();
    // The last ring each side is looked at on.
    const int64_t leftLast = q.x - r, rightLast = columns - r - q.x, downLast = rows - r - q.y, upLast = q.y - r;
    const int64_t lastRing = std::max({leftLast, rightLast, downLast, upLast});
    struct hit_t {
      int64_t ring = std::numeric_limits<int64_t>::max();
      int side = 0;
      int64_t x = 0, y = 0;
      int64_t along() const { return side < 2 ? y : x; }
    } best;
    const auto offer = [&best](int64_t ring, int side, int64_t x, int64_t y) {
      const hit_t hit{ring, side, x, y};
      if (std::tie(hit.ring, hit.side) < std::tie(best.ring, best.side) ||
          (hit.ring == best.ring && hit.side == best.side && hit.along() < best.along()))
        best = hit;
    };
    // Row y lies in the columns of ring k and beyond: y - q.y in [-k, k).
    const auto columnsOfRow = [&](int64_t y, int64_t k) {
      if (y < r || y >= rows - r) return;
      const int64_t leftTo = q.x - k, leftFrom = std::max(r, q.x - std::min(best.ring, leftLast));
      if (const int64_t x = lastWaste(y, leftFrom, leftTo); x >= 0) offer(q.x - x, 0, x, y);
      const int64_t rightFrom = q.x + k;
      const int64_t rightTo = std::min({columns - 1, q.x + rightLast, q.x + std::min(best.ring, rightLast)});
      if (const int64_t x = firstWaste(y, rightFrom, rightTo); x >= 0) offer(x - q.x, 1, x, y);
    };
    for (int64_t k = 1; k <= lastRing && k <= best.ring; ++k) {
      columnsOfRow(q.y - k, k);
      columnsOfRow(q.y + k - 1, k);
      const int64_t from = std::max(r, q.x - k), to = std::min(columns - r, q.x + k) - 1;
      if (k <= downLast)
        if (const int64_t x = firstWaste(q.y + k, from, to); x >= 0) offer(k, 2, x, q.y + k);
      if (k <= upLast)
        if (const int64_t x = firstWaste(q.y - k, from, to); x >= 0) offer(k, 3, x, q.y - k);
    }
    if (best.ring == std::numeric_limits<int64_t>::max()) return false;
    n = {int(best.x), int(best.y)};
    return true;
  }

  antiGluePen_t& pen_;
  pixRCharHandle_t& handle_;
  byteRaster_t w_;
  const distanceField_t* field_;
  strokeLists_t& lists_;
  bool backward_ = false;
  pixel_t forwardResume_{0, 0};
  pixel_t backwardResume_{0, 0};
  bool resumeSet_[2] = {false, false};
  int leftX_ = 0, leftY_ = 0;
};

}  // namespace

void markPenReach(const distanceField_t& field, const PixRChar& work, const std::vector<int64_t>& limits,
                  penReach_t& reach) {
  reach.rows = std::min(field.rows(), int(work.rows()));
  reach.columns = std::min(field.columns(), int(work.columns()));
  const size_t size = size_t(reach.rows) * size_t(reach.columns);
  reach.bits = reach.room ? reach.room(size) : nullptr;
  if (!reach.bits) {
    if (reach.own.size() < size) reach.own.resize(size);
    reach.bits = reach.own.data();
  }
  std::fill_n(reach.bits, size, 0);
  const size_t count = std::min(limits.size(), penReach_t::maxLimits);
  int32_t most[penReach_t::maxLimits];
  for (size_t k = 0; k < count; ++k) most[k] = int32_t(std::clamp<int64_t>(limits[k], -1, std::numeric_limits<int32_t>::max()));
  reach.field = &field;
  const bool bytePixels = work.bytesPerPixel() == 1;
  // Outside the field's open runs every pixel is a seed, in no reach.
  const int x0 = field.storedX(), y0 = field.storedY();
  const int rows = std::min(field.storedRows(), reach.rows - y0);
  const int columns = std::min(field.storedColumns(), reach.columns - x0);
  for (int y = 0; y < rows; ++y) {
    const distanceVector_t* vectors = &field.stored(0, y);
    const uint8_t* codes = work.data() + size_t(y + y0) * work.rowBytes() + size_t(x0) * work.bytesPerPixel();
    uint8_t* out = &reach.bits[size_t(y + y0) * size_t(reach.columns) + size_t(x0)];
    // The stored box starts on a multiple of 16: its blocks are the raster's.
    const auto block = [&](int x) {
      x -= x0;
      if (bytePixels) {
        const pixels16_t block = loadPixels(codes + x);
        if (allPixels((block == 0) | (block == distanceField_t::seedCode))) return;
      }
      storePixels(out + x, reachBits(vectors + x, most, count));
    };
    const auto pixel = [&](int x) {
      x -= x0;
      const int64_t g = vectors[x].lengthSquared();
      for (size_t k = 0; k < count; ++k)
        if (g > 0 && g <= limits[k]) out[x] |= uint8_t(1u << k);
    };
    forOpenBlocks(&field, y + y0, x0 + columns, block, pixel);
  }
}

void fillStrokes(antiGluePen_t& pen, pixRCharHandle_t& work, const distanceField_t& field, strokeLists_t& lists) {
  if (pen.radius <= 0 || !work || int(work->rows()) < 2 * pen.radius) {
    fillStrokes(pen, work, penReach_t{}, 0, lists);
    return;
  }
  penReach_t reach;
  const int64_t reachPx = pen.radius + pen.safeDistance;
  markPenReach(field, *work.get(), {reachPx * reachPx}, reach);
  fillStrokes(pen, work, reach, 0, lists);
}

void fillStrokes(antiGluePen_t& pen, pixRCharHandle_t& work, const penReach_t& reach, int bit, strokeLists_t& lists) {
  const int r = pen.radius;
  if (r <= 0 || !work) return;
  pen.columns = static_cast<int>(work->columns());
  pen.rows = static_cast<int>(work->rows());
  if (pen.rows < 2 * r) return;
  byteRaster_t w(work);
  const uint8_t mask = uint8_t(1u << bit);
  const int fieldRows = std::min(reach.rows, w.rows()), fieldColumns = std::min(reach.columns, w.columns());
  // Only the blocks and pixels that hold a held-back pixel need restoring afterwards (the fill
  // makes none elsewhere); the whole raster when the field does not cover it.
  const bool fieldCovers = fieldRows == w.rows() && fieldColumns == w.columns();
  struct heldAt_t {
    int y, first, last;
  };
  std::vector<heldAt_t> held;
  for (int y = 0; y < fieldRows; ++y) {
    uint8_t* row = w.row(y);
    const uint8_t* bits = &reach.bits[size_t(y) * size_t(reach.columns)];
    const auto block = [&](int x) {
      // Blocks without waste or covered pixels hold nothing back.
      const pixels16_t block = loadPixels(row + x);
      const pixelMask16_t waste = block == wasteCode, covered = block == coveredCode;
      const bool heldBefore = anyPixel((block == heldBackWasteCode) | (block == heldBackCoveredCode));
      const bool open = anyPixel(waste | covered);
      const pixelMask16_t near = open ? (loadPixels(bits + x) & mask) != 0 : pixelMask16_t{};
      const bool holds = open && anyPixel(near & (waste | covered));
      if (heldBefore || holds) held.push_back({y, x, x + 15});
      if (!holds) return;
      storePixels(row + x, setWhere(setWhere(block, near & waste, heldBackWasteCode), near & covered,
                                    heldBackCoveredCode));
    };
    const auto pixel = [&](int x) {
      uint8_t& v = row[x];
      if ((v == wasteCode || v == coveredCode) && (bits[x] & mask))
        v = v == wasteCode ? heldBackWasteCode : heldBackCoveredCode;
      if (v == heldBackWasteCode || v == heldBackCoveredCode) held.push_back({y, x, x});
    };
    forOpenBlocks(reach.field, y, fieldColumns, block, pixel);
  }
  zigZagFill_t(pen, work, fieldCovers ? reach.field : nullptr, lists).run();
  if (!fieldCovers) {
    for (int y = 0; y < w.rows(); ++y) restoreRun(w.row(y), w.columns(), 0, w.columns() - 1);
    return;
  }
  for (const heldAt_t& at : held) restoreRun(w.row(at.y), w.columns(), at.first, at.last);
}
