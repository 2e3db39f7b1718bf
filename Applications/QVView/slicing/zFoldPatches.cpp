#include "zFoldPatches.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <span>
#include <vector>

#include "pixelBlocks.h"

namespace {

// The sum of k² for k from 0 to n.
int64_t sumOfSquaresTo(int64_t n) { return n * (n + 1) * (2 * n + 1) / 6; }

}  // namespace

void zFoldPlanner_t::takeLabels(byteRaster_t& w, const PixRChar* labels, const PixRChar& mask,
                                const regionAnalysis_t& regions) {
  constexpr uint8_t unanalysed = regionAnalysis_t::firstUnanalysedLabel;
  const int maskRows = int(mask.rows()), maskColumns = std::min(int(mask.columns()), columns_);
  const size_t maskStep = mask.bytesPerPixel();
  for (int y = 0; y < rows_; ++y) {
    const uint8_t* code = w.row(y);
    const uint8_t* in = labels->data() + size_t(y) * labels->rowBytes();
    const bool maskHasRow = y < maskRows;
    const uint8_t* maskRow = maskHasRow ? mask.data() + size_t(y) * mask.rowBytes() : nullptr;
    const int masked = maskHasRow ? maskColumns : 0;
    uint8_t* out = &labels_[at(0, y)];
    // Labels from the unanalysed one on, and 0, are never looked for: they all become it.
    int x = 0;
    if (maskStep == 1)
      for (; x + 16 <= masked; x += 16) {
        const pixels16_t c = loadPixels(in + x), v = loadPixels(code + x);
        const pixelMask16_t keep = (c != 0) & (c != unanalysed) & (v != uncoatedCode) & (v != 0) &
                                   (loadPixels(maskRow + x) != uncoatedCode);
        storePixels(out + x, setWhere(c, ~keep, unanalysed));
      }
    for (; x < columns_; ++x) {
      const uint32_t c = in[x];
      const bool keep = c - 1u < unanalysed - 1u && code[x] != uncoatedCode && code[x] != 0 &&
                        !(x < masked && maskRow[size_t(x) * maskStep] == uncoatedCode);
      out[x] = keep ? uint8_t(c) : unanalysed;
    }
    // Run by run of one label.
    for (int x = 0; x < columns_;) {
      if (x + 16 <= columns_ && allPixels(loadPixels(out + x) == unanalysed)) {
        x += 16;
        continue;
      }
      const uint8_t c = out[x];
      const int end = sameBytesEnd(out, x + 1, columns_, c);
      if (c != unanalysed) {
        labelStats_t& s = stats_[c];
        const int64_t n = end - x;
        s.pixels += n;
        if (y >= regions.firstRow[c] && y <= regions.lastRow[c]) {
          if (s.count == 0) {
            s.first = {x, y};
            s.row0 = y;
            s.column0 = x;
            s.column1 = end - 1;
          }
          const int64_t sumX = (int64_t(x) + end - 1) * n / 2;
          const int64_t sumSquares = sumOfSquaresTo(end - 1) - sumOfSquaresTo(x - 1);
          s.count += n;
          s.sumX += sumX;
          s.sumY += n * y;
          s.sumSquareDifferences += sumSquares - n * y * y;
          s.sumDoubleProducts += 2 * int64_t(y) * sumX;
          s.row1 = y;
          s.column0 = std::min(s.column0, x);
          s.column1 = std::max(s.column1, end - 1);
        }
      }
      x = end;
    }
  }
}

void zFoldPlanner_t::planPatches(pixRCharHandle_t& work, const pixRCharHandle_t& labelHandle, bool oddWindow,
                                 const PixRChar& mask, segmentPath_t& zFoldList, int, const regionAnalysis_t& regions) {
  byteRaster_t w(work);
  work_ = &w;
  const PixRChar* labels = labelHandle && labelHandle->bytesPerPixel() == 1 ? labelHandle.get() : nullptr;
  rows_ = labels ? std::min(w.rows(), int(labels->rows())) : 0;
  columns_ = labels ? std::min(w.columns(), int(labels->columns())) : 0;
  stride_ = columns_ + 2;
  oddWindow_ = oddWindow;
  const size_t size = this->size();
  if (!room && own_.size() < 2 * size) own_.resize(2 * size);
  labels_ = room ? room(2 * size) : own_.data();
  reached_ = labels_ + size;
  // takeLabels writes every pixel; the border stays unanalysed.
  constexpr uint8_t unanalysed = regionAnalysis_t::firstUnanalysedLabel;
  std::fill_n(labels_, stride_, unanalysed);
  std::fill_n(labels_ + size - size_t(stride_), stride_, unanalysed);
  for (int y = 0; y < rows_; ++y) {
    labels_[at(-1, y)] = unanalysed;
    labels_[at(columns_, y)] = unanalysed;
  }
  std::fill_n(reached_, size, 0);
  stamp_ = 0;
  stats_.assign(regionAnalysis_t::firstUnanalysedLabel, labelStats_t{});
  growing_.clear();
  if (labels) takeLabels(w, labels, mask, regions);

  for (uint32_t c = 1; c < regionAnalysis_t::firstUnanalysedLabel; ++c) {
    if (regions.kind[c] != 60 || regions.pixelCount[c] <= minRegionArea) continue;
    const int64_t n = stats_[c].pixels;
    zFoldArea = static_cast<int>(double(n) * zFoldRatio);
    if (zFoldArea < zFoldMinArea) zFoldArea = 0;
    if (zFoldArea > zFoldMaxArea) zFoldArea = static_cast<int>(zFoldMaxArea);
    // Fewer pixels in all rows than a patch region needs are fewer in the region's rows too.
    if (n < minPatchRegion) continue;
    placePatch(c);
  }

  for (const segmentPath_t& path : regions.regionPaths)
    for (const twoDsegm_t& segment : path) {
      twoDsegm_t copy = segment;
      copy->scale(frame.pixel);
      copy->translate(frame.origin);
      zFoldList.push_back(std::move(copy));
    }
  work_ = nullptr;
}

void zFoldPlanner_t::placePatch(uint32_t c) {
  c_ = c;
  const labelStats_t& s = stats_[c];
  if (s.count < minPatchRegion) return;
  // The searches of one region never run out of numbers.
  if (stamp_ > 250) {
    std::fill_n(reached_, size(), 0);
    stamp_ = 0;
  }
  const double n = double(s.count);

  // The region's long axis, from the square root of its second moments as a complex number.
  const double mx = double(s.sumX) / n, my = double(s.sumY) / n;
  const std::complex<double> axis = std::sqrt(std::complex<double>(
      double(s.sumSquareDifferences) / n - (mx * mx - my * my), double(s.sumDoubleProducts) / n - 2 * mx * my));
  double u = axis.real(), v = axis.imag();
  if ((std::fabs(u) > std::fabs(v) ? u : v) < 0) {
    u = -u;
    v = -v;
  }
  const double length = std::sqrt(u * u + v * v);
  if (length == 0) {
    u = 1;
    v = 0;
  } else {
    u /= length;
    v /= length;
  }

  double x = static_cast<int>(mx), y = static_cast<int>(my);
  point_t far{static_cast<int>(x), static_cast<int>(y)};
  while (x >= 0 && x < columns_ && y >= 0 && y < rows_) {
    if (label(int(x), int(y)) == c) far = {int(x), int(y)};
    x += u;
    y += v;
  }
  if (!inside(far.x, far.y) || label(far.x, far.y) != c) far = s.first;

  boxRow0_ = s.row0 > 3 ? s.row0 - 3 : s.row0;
  boxRow1_ = s.row1 < rows_ - 3 ? s.row1 + 3 : s.row1;
  boxColumn0_ = s.column0 >= 4 ? s.column0 - 3 : s.column0;
  boxColumn1_ = s.column1 < columns_ - 3 ? s.column1 + 3 : s.column1;
  // The box leaves out the last row and column only at the raster's edge.
  wholeInBox_ = s.pixels == s.count && boxRow1_ > s.row1 && boxColumn1_ > s.column1;

  int d1 = 0, d2 = 0;
  point_t p1 = farthest(far, d1);
  if (d1 == 0) return;
  nudge(p1);
  const int reach = static_cast<int>(std::sqrt(double(zFoldArea)) + zFoldEdgeDistancePx + 20);
  const int limit = zFoldArea + zFoldEdgeDistancePx * zFoldEdgeDistancePx;
  point_t patch;
  // The patch grows over the pixels the first search reached, or in an odd window the
  // second. A second search from a pixel the first reached reaches them all again; the
  // nudge may have moved that pixel to another part of the region.
  uint8_t growOver = stamp_;
  if (oddWindow_) {
    point_t p2 = farthest(p1, d2);
    if (d2 == 0) return;
    nudge(p2);
    patch = p2;
    growOver = stamp_;
  } else {
    if (d1 / 2 >= reach) {
      growPatch(p1, limit, growOver);
      return;
    }
    const bool reachedAgain = reached_[at(p1.x, p1.y)] == growOver;
    farthest(p1, d2);
    if (d2 == 0) return;
    if (reachedAgain) growOver = stamp_;
    patch = p1;
  }
  if (static_cast<int>(d2 * 0.5) < reach) return;
  growPatch(patch, limit, growOver);
}

zFoldPlanner_t::point_t zFoldPlanner_t::farthest(point_t s, int& distance) {
  ++stamp_;
  size_t frontSize = 0;
  if (inside(s.x, s.y)) {
    reached_[at(s.x, s.y)] = stamp_;
    if (front_.empty()) front_.resize(1);
    front_[frontSize++] = uint32_t(at(s.x, s.y));
  }
  const uint8_t* labels = labels_;
  uint8_t* reached = reached_;
  const uint8_t c = uint8_t(c_);
  const uint8_t stamp = stamp_;
  const ptrdiff_t stride = stride_;
  // Every distance's pixels are placed in rows and columns: by a multiplication, as a
  // division for each would cost more than the search.
  const uint64_t inverse = UINT64_MAX / uint64_t(stride_) + 1;
  const auto rowOf = [inverse](uint32_t p) { return uint32_t((unsigned __int128)inverse * p >> 64); };
  // The distances are held in 16 bits, the largest standing for all beyond it: the pixels
  // of every distance from it on compete as one.
  constexpr int largest = unvisited - 1;
  uint32_t best = 0;
  distance = 0;
  size_t lastDistance = 0;
  for (size_t d = 1; frontSize > 0; ++d) {
    // A pixel enters one front at most, from one of its four neighbours; the fronts only
    // grow, as filling them for nothing would cost more than the search.
    if (nextFront_.size() < 4 * frontSize) nextFront_.resize(std::min(4 * frontSize, size()));
    uint32_t* const nextBegin = nextFront_.data();
    uint32_t* next = nextBegin;
    for (const uint32_t q : std::span<const uint32_t>(front_.data(), frontSize)) {
      const ptrdiff_t p = q;
      for (const ptrdiff_t n : {p + stride, p - 1, p + 1, p - stride}) {
        if (labels[n] != c || reached[n] == stamp) continue;
        reached[n] = stamp;
        *next++ = uint32_t(n);
      }
    }
    if (next == nextBegin) break;
    front_.swap(nextFront_);
    frontSize = size_t(next - nextBegin);
    lastDistance = d;
    // When the whole region lies in the box, only the last front's first pixel counts, up
    // to the largest distance: from it on, every front's pixels compete as one.
    if (wholeInBox_ && d < size_t(largest)) continue;
    const int value = int(std::min<size_t>(d, largest));
    for (const uint32_t p : std::span<const uint32_t>(front_.data(), frontSize)) {
      const uint32_t row = rowOf(p);
      const int y = int(row) - 1, x = int(p - row * uint32_t(stride_)) - 1;
      if (y < boxRow0_ || y >= boxRow1_ || x < boxColumn0_ || x >= boxColumn1_) continue;
      if (distance < value || p < best) best = p;
      distance = value;
    }
  }
  if (wholeInBox_ && lastDistance > 0 && lastDistance < size_t(largest)) {
    best = *std::min_element(front_.data(), front_.data() + frontSize);
    distance = int(std::min<size_t>(lastDistance, largest));
  }
  if (distance == 0) return point_t{};
  return {int(best % uint32_t(stride_)) - 1, int(best / uint32_t(stride_)) - 1};
}

void zFoldPlanner_t::nudge(point_t& p) {
  const auto fits = [&](int x, int y) {
    return inside(x, y) && work_->at(x, y) == 60 && label(x, y) == c_;
  };
  if (fits(p.x, p.y)) return;
  for (int i = 0; i <= 3; ++i)
    for (int j = 0; j <= 3; ++j) {
      const point_t tries[4] = {{p.x + j, p.y + i}, {p.x - j, p.y + i}, {p.x + j, p.y - i}, {p.x - j, p.y - i}};
      for (const point_t& t : tries)
        if (fits(t.x, t.y)) {
          p = t;
          return;
        }
    }
}

void zFoldPlanner_t::growPatch(point_t p, int limit, uint8_t search) {
  // Breadth first from p, itself left as it is, over the pixels the search reached.
  size_t head = growing_.size();
  int count = 0;
  for (point_t q = p;;) {
    const point_t next[4] = {{q.x, q.y + 1}, {q.x - 1, q.y}, {q.x + 1, q.y}, {q.x, q.y - 1}};
    for (const point_t& n : next) {
      if (!inside(n.x, n.y) || label(n.x, n.y) != c_ || work_->at(n.x, n.y) != 60 || reached_[at(n.x, n.y)] != search)
        continue;
      work_->at(n.x, n.y) = patchGrowingCode;
      ++count;
      growing_.push_back(n);
    }
    if (head == growing_.size() || count > limit) break;
    q = growing_[head++];
  }

  // Patch pixels near a part are coated after all; the rest stays uncoated, within a
  // window round p. Only pixels of patches are growing: part pixels farther from all of
  // them than the edge distance change nothing.
  const int s = static_cast<int>(std::sqrt(double(limit)));
  const int row0 = std::max(0, p.y - s - 50), row1 = std::min(rows_ - 1, p.y + s + 50);
  const int column0 = std::max(0, p.x - s - 50), column1 = std::min(columns_ - 1, p.x + s + 50);
  const int e = zFoldEdgeDistancePx;
  int grownRow0 = rows_, grownRow1 = -1, grownColumn0 = columns_, grownColumn1 = -1;
  for (const point_t& g : growing_) {
    grownRow0 = std::min(grownRow0, g.y);
    grownRow1 = std::max(grownRow1, g.y);
    grownColumn0 = std::min(grownColumn0, g.x);
    grownColumn1 = std::max(grownColumn1, g.x);
  }
  // A part pixel at (x, y) coats the pixels from x - e to x + e - 1, y - e to y + e - 1.
  const int partRow0 = std::max(row0, grownRow0 - e + 1), partRow1 = std::min(row1, grownRow1 + e);
  const int partColumn0 = std::max(column0, grownColumn0 - e + 1), partColumn1 = std::min(column1, grownColumn1 + e + 1);
  for (int y = partRow0; y <= partRow1; ++y)
    for (int x = partColumn0; x < partColumn1; ++x) {
      if (work_->at(x, y) != 0) continue;
      for (int gy = std::max(y - e, grownRow0); gy <= std::min(y + e - 1, grownRow1); ++gy)
        for (int gx = std::max(x - e, grownColumn0); gx <= std::min(x + e - 1, grownColumn1); ++gx)
          if (work_->at(gx, gy) == patchGrowingCode) work_->at(gx, gy) = 60;
    }
  for (int y = std::max(row0, grownRow0); y <= std::min(row1, grownRow1); ++y)
    for (int x = std::max(column0, grownColumn0); x < std::min(column1, grownColumn1 + 1); ++x)
      if (work_->at(x, y) == patchGrowingCode) work_->at(x, y) = uncoatedCode;
  // Those outside the window stay growing.
  growing_.erase(std::remove_if(growing_.begin(), growing_.end(),
                                [&](const point_t& g) { return work_->at(g.x, g.y) != patchGrowingCode; }),
                 growing_.end());
}
