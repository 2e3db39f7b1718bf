#include "zFoldPatches.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "pixelBlocks.h"

void zFoldPlanner_t::takeLabels(byteRaster_t& w, const PixRChar* labels, const PixRChar& mask) {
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
    // Labels from the unanalysed one on are never looked for: they all become it. Blocks
    // the codes clear all at once are not read: the labels are four times their size.
    for (int x = 0; x < columns_; ++x) {
      if (x + 16 <= masked && maskStep == 1) {
        const pixels16_t block = loadPixels(code + x);
        if (!anyPixel((block != uncoatedCode) & (block != 0) & (loadPixels(maskRow + x) != uncoatedCode))) {
          std::memset(out + x, unanalysed, 16);
          x += 15;
          continue;
        }
      }
      uint32_t c;
      std::memcpy(&c, in + size_t(x) * 4, 4);
      const bool keep = c - 1u < unanalysed - 1u && code[x] != uncoatedCode && code[x] != 0 &&
                        !(x < masked && maskRow[size_t(x) * maskStep] == uncoatedCode);
      out[x] = keep ? uint8_t(c) : unanalysed;
    }
    for (int x = 0; x < columns_; ++x) {
      if (x + 16 <= columns_ && allPixels(loadPixels(out + x) == unanalysed)) {
        x += 15;
        continue;
      }
      if (out[x] == unanalysed) continue;
      labelBox_t& box = boxes_[out[x]];
      if (box.pixels++ == 0) {
        box.row0 = y;
        box.column0 = box.column1 = x;
      }
      box.row1 = y;
      box.column0 = std::min(box.column0, x);
      box.column1 = std::max(box.column1, x);
    }
  }
}

void zFoldPlanner_t::clearDistances(std::vector<uint16_t>& d, std::vector<size_t>& written, size_t size) {
  if (d.size() != size) {
    d.assign(size, unvisited);
  } else {
    for (const size_t k : written) d[k] = unvisited;
  }
  written.clear();
}

void zFoldPlanner_t::planPatches(pixRCharHandle_t& work, const pixRCharHandle_t& labelHandle, bool oddWindow,
                                 const PixRChar& mask, segmentPath_t& zFoldList, int, const regionAnalysis_t& regions) {
  byteRaster_t w(work);
  work_ = &w;
  const PixRChar* labels = labelHandle.get();
  rows_ = labels ? std::min(w.rows(), int(labels->rows())) : 0;
  columns_ = labels ? std::min(w.columns(), int(labels->columns())) : 0;
  oddWindow_ = oddWindow;
  labels_.resize(size_t(rows_) * size_t(columns_));
  boxes_.assign(regionAnalysis_t::firstUnanalysedLabel, labelBox_t{});
  if (labels) takeLabels(w, labels, mask);
  const size_t size = size_t(rows_) * size_t(columns_);
  clearDistances(d1_, written1_, size);
  // Odd windows never walk the second distances.
  if (!oddWindow_) clearDistances(d2_, written2_, size);

  for (uint32_t c = 1; c < regionAnalysis_t::firstUnanalysedLabel; ++c) {
    if (regions.kind[c] != 60 || regions.pixelCount[c] <= minRegionArea) continue;
    const int64_t n = boxes_[c].pixels;
    zFoldArea = static_cast<int>(double(n) * zFoldRatio);
    if (zFoldArea < zFoldMinArea) zFoldArea = 0;
    if (zFoldArea > zFoldMaxArea) zFoldArea = static_cast<int>(zFoldMaxArea);
    // Fewer pixels in all rows than a patch region needs are fewer in the region's rows too.
    if (n < minPatchRegion) continue;
    placePatch(c, regions.firstRow[c], regions.lastRow[c]);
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

void zFoldPlanner_t::placePatch(uint32_t c, int r0, int r1) {
  c_ = c;
  dispers_t xs, ys;
  double s1 = 0, s2 = 0;
  point_t p0;
  bool seen = false;
  int minRow = rows_, maxRow = -1, minColumn = columns_, maxColumn = -1;
  // No pixel of the label lies outside its box.
  const labelBox_t& box = boxes_[c];
  for (int y = std::max({r0, 0, box.row0}); y <= r1 && y <= box.row1 && y < rows_; ++y)
    for (int x = box.column0; x <= box.column1; ++x) {
      if (label(x, y) != c) continue;
      xs.add(x);
      ys.add(y);
      s1 += double(x) * x - double(y) * y;
      s2 += 2.0 * x * y;
      if (!seen) p0 = {x, y};
      seen = true;
      minRow = std::min(minRow, y);
      maxRow = std::max(maxRow, y);
      minColumn = std::min(minColumn, x);
      maxColumn = std::max(maxColumn, x);
    }
  const double n = xs.count();
  if (n < minPatchRegion) return;

  // The region's long axis, from the square root of its second moments as a complex number.
  const double mx = xs.mean(), my = ys.mean();
  const std::complex<double> axis = std::sqrt(std::complex<double>(s1 / n - (mx * mx - my * my), s2 / n - 2 * mx * my));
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
  if (!inside(far.x, far.y) || label(far.x, far.y) != c) far = p0;

  boxRow0_ = minRow > 3 ? minRow - 3 : minRow;
  boxRow1_ = maxRow < rows_ - 3 ? maxRow + 3 : maxRow;
  boxColumn0_ = minColumn >= 4 ? minColumn - 3 : minColumn;
  boxColumn1_ = maxColumn < columns_ - 3 ? maxColumn + 3 : maxColumn;

  int d1 = 0, d2 = 0;
  const size_t firstWritten = written1_.size();
  point_t p1 = farthest(far, d1_, d1, written1_);
  if (d1 == 0) return;
  nudge(p1);
  const int reach = static_cast<int>(std::sqrt(double(zFoldArea)) + zFoldEdgeDistancePx + 20);
  const int limit = zFoldArea + zFoldEdgeDistancePx * zFoldEdgeDistancePx;
  point_t patch;
  if (oddWindow_) {
    // Only this region's pixels are ever read for it, and only the walk above wrote them.
    for (size_t k = firstWritten; k < written1_.size(); ++k) d1_[written1_[k]] = unvisited;
    point_t p2 = farthest(p1, d1_, d2, written1_);
    if (d2 == 0) return;
    nudge(p2);
    patch = p2;
  } else {
    if (d1 / 2 >= reach) {
      growPatch(p1, limit, d1_);
      return;
    }
    farthest(p1, d2_, d2, written2_);
    if (d2 == 0) return;
    patch = p1;
  }
  if (static_cast<int>(d2 * 0.5) < reach) return;
  growPatch(patch, limit, d1_);
}

zFoldPlanner_t::point_t zFoldPlanner_t::farthest(point_t s, std::vector<uint16_t>& d, int& distance,
                                                  std::vector<size_t>& written) {
  struct queued_t {
    int x, y, d;
  };
  std::deque<queued_t> queue;
  if (inside(s.x, s.y)) {
    d[at(s.x, s.y)] = 0;
    written.push_back(at(s.x, s.y));
    queue.push_back({s.x, s.y, 0});
  }
  while (!queue.empty()) {
    const queued_t q = queue.front();
    queue.pop_front();
    const point_t next[4] = {{q.x, q.y + 1}, {q.x - 1, q.y}, {q.x + 1, q.y}, {q.x, q.y - 1}};
    for (const point_t& p : next) {
      if (!inside(p.x, p.y) || label(p.x, p.y) != c_) continue;
      uint16_t& value = d[at(p.x, p.y)];
      if (value < q.d + 2) continue;
      value = static_cast<uint16_t>(std::min(q.d + 1, int(unvisited) - 1));
      written.push_back(at(p.x, p.y));
      queue.push_back({p.x, p.y, q.d + 1});
    }
  }
  point_t best;
  distance = 0;
  for (int y = std::max(boxRow0_, 0); y < boxRow1_ && y < rows_; ++y)
    for (int x = std::max(boxColumn0_, 0); x < boxColumn1_ && x < columns_; ++x) {
      const uint16_t value = d[at(x, y)];
      if (label(x, y) != c_ || value == unvisited) continue;
      if (value > distance) {
        distance = value;
        best = {x, y};
      }
    }
  return distance > 0 ? best : point_t{};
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

void zFoldPlanner_t::growPatch(point_t p, int limit, std::vector<uint16_t>& d) {
  std::deque<point_t> queue{p};
  int count = 0;
  while (!queue.empty() && count <= limit) {
    const point_t q = queue.front();
    queue.pop_front();
    const point_t next[4] = {{q.x, q.y + 1}, {q.x - 1, q.y}, {q.x + 1, q.y}, {q.x, q.y - 1}};
    for (const point_t& n : next) {
      if (!inside(n.x, n.y) || label(n.x, n.y) != c_ || work_->at(n.x, n.y) != 60) continue;
      uint16_t& value = d[at(n.x, n.y)];
      if (value == unvisited) continue;
      work_->at(n.x, n.y) = patchGrowingCode;
      value = unvisited;
      ++count;
      queue.push_back(n);
    }
  }
  // Patch pixels near a part are coated after all; the rest stays uncoated.
  const int s = static_cast<int>(std::sqrt(double(limit)));
  const int row0 = std::max(0, p.y - s - 50), row1 = std::min(rows_ - 1, p.y + s + 50);
  const int column0 = std::max(0, p.x - s - 50), column1 = std::min(columns_ - 1, p.x + s + 50);
  const int e = zFoldEdgeDistancePx;
  for (int y = row0; y <= row1; ++y)
    for (int x = column0; x < column1; ++x) {
      if (work_->at(x, y) != 0) continue;
      for (int dy = -e; dy < e; ++dy)
        for (int dx = -e; dx < e; ++dx)
          if (inside(x + dx, y + dy) && work_->at(x + dx, y + dy) == patchGrowingCode) work_->at(x + dx, y + dy) = 60;
    }
  for (int y = row0; y <= row1; ++y)
    for (int x = column0; x < column1; ++x)
      if (work_->at(x, y) == patchGrowingCode) work_->at(x, y) = uncoatedCode;
}
