/*
 * Keeps, for each cell of a grid, the heights at which surfaces cross it, and turns them into
 * pictures. Heights come in through enterTriangleRows, which cuts a triangle into row spans;
 * enterRowSpan finds the height at each column and addValue stores it. sortCells must run before
 * repair and classAt, because both take a cell's stored order as ascending. Cells with three or
 * more heights own one entry of lists_, and releaseList and newList recycle those entries through
 * freeLists_. Grids made by band are filled separately and merged into a whole grid by takeRows.
 */
#include "crossingGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

crossingGrid_t::crossingGrid_t(uint32_t columns, uint32_t rows, float cellSize)
    : columns_(columns), rows_(rows), heldRows_(rows), cellSize_(cellSize), cells_(size_t(columns) * rows) {}

crossingGrid_t crossingGrid_t::band(uint32_t columns, uint32_t rows, float cellSize, int64_t firstRow,
                                    int64_t endRow) {
  crossingGrid_t grid;
  grid.columns_ = columns;
  grid.rows_ = rows;
  grid.cellSize_ = cellSize;
  firstRow = std::clamp<int64_t>(firstRow, 0, rows);
  // Clamping the end from firstRow up makes a reversed range an empty band instead of a negative
  // row count.
  endRow = std::clamp<int64_t>(endRow, firstRow, rows);
  grid.firstHeldRow_ = firstRow;
  grid.heldRows_ = endRow - firstRow;
  grid.cells_.resize(size_t(endRow - firstRow) * columns);
  return grid;
}

size_t crossingGrid_t::indexOf(int64_t row, int64_t column) const {
  row -= firstHeldRow_;
  // Rows count from the first one held: in a band from row 100 with 50 columns, row 102, column 7
  // is cell 2 * 50 + 7 = 107. The fallback 0 exists only if cells_ is not empty, so callers check
  // that first.
  if (row < 0 || column < 0 || row >= heldRows_ || column >= columns_) return 0;
  return static_cast<size_t>(column + row * int64_t(columns_));
}

const crossingCell_t& crossingGrid_t::cell(int64_t row, int64_t column) const {
  static const crossingCell_t none;
  return cells_.empty() ? none : cells_[indexOf(row, column)];
}

int crossingGrid_t::count(int64_t row, int64_t column) const { return cell(row, column).count(); }

float crossingGrid_t::valueOf(const crossingCell_t& c, int k) const {
  if (c.isList()) return lists_[c.listIndex()][static_cast<size_t>(k)];
  return crossingCell_t::asFloat(k == 0 ? c.w0 : c.w1);
}

float crossingGrid_t::value(int64_t row, int64_t column, int k) const { return valueOf(cell(row, column), k); }

void crossingGrid_t::values(int64_t row, int64_t column, std::vector<float>& out) const {
  const crossingCell_t& c = cell(row, column);
  const int n = c.count();
  out.clear();
  for (int k = 0; k < n; ++k) out.push_back(valueOf(c, k));
}

uint32_t crossingGrid_t::newList() {
  // A recycled list is already empty, since releaseList cleared it. When none is free, lists_
  // grows and may move its elements, so references into it must be taken after this call.
  if (!freeLists_.empty()) {
    const uint32_t index = freeLists_.back();
    freeLists_.pop_back();
    return index;
  }
  lists_.emplace_back();
  return static_cast<uint32_t>(lists_.size() - 1);
}

void crossingGrid_t::releaseList(crossingCell_t& c) {
  if (c.isList()) {
    std::vector<float>& list = lists_[c.listIndex()];
    list.clear();
    list.shrink_to_fit();
    freeLists_.push_back(c.listIndex());
  }
  c = crossingCell_t{};
}

// Heights are compared with all those stored, so two triangles sharing an edge enter its crossing
// once: after 10.000, a height of 10.003 is dropped and 10.010 is kept.
void crossingGrid_t::addValue(int64_t row, int64_t column, float z) {
  if (cells_.empty()) return;
  crossingCell_t& c = cells_[indexOf(row, column)];
  const int n = c.count();
  for (int k = 0; k < n; ++k)
    if (std::fabs(valueOf(c, k) - z) < sameHeight) return;
  // A 128th height would not fit the count; the repair deals with such a cell.
  if (n >= crossingCell_t::maxValues) return;
  switch (n) {
    case 0:
      c.w0 = crossingCell_t::asWord(z);
      c.w1 = crossingCell_t::emptyPattern;
      break;
    case 1:
      c.w1 = crossingCell_t::asWord(z);
      break;
    case 2: {
      // The two inline heights go into the list before w0 and w1 are overwritten with the index
      // and the tagged count.
      const uint32_t index = newList();
      std::vector<float>& list = lists_[index];
      list.reserve(4);
      list.assign({crossingCell_t::asFloat(c.w0), crossingCell_t::asFloat(c.w1), z});
      c.w0 = index;
      c.w1 = crossingCell_t::listTag | 3u;
      break;
    }
    default:
      lists_[c.listIndex()].push_back(z);
      // count() reads only this word, so it must follow the list's size. At the limit of 127 the
      // word is 0xFFFFFF7F, which stays distinct from the empty pattern.
      c.w1 = crossingCell_t::listTag | static_cast<uint32_t>(n + 1);
  }
}

void crossingGrid_t::clearCell(int64_t row, int64_t column) {
  if (!cells_.empty()) releaseList(cells_[indexOf(row, column)]);
}

void crossingGrid_t::copyCell(int64_t row, int64_t column, int64_t fromRow, int64_t fromColumn) {
  if (cells_.empty()) return;
  const size_t to = indexOf(row, column), from = indexOf(fromRow, fromColumn);
  // Releasing the target would destroy the source if both are the same cell.
  if (to == from) return;
  releaseList(cells_[to]);
  const crossingCell_t source = cells_[from];
  if (!source.isList()) {
    cells_[to] = source;
    return;
  }
  // The list is duplicated, not shared: each list cell releases its own entry. w1 carries over the
  // tag and count unchanged.
  const uint32_t index = newList();
  lists_[index] = lists_[source.listIndex()];
  cells_[to].w0 = index;
  cells_[to].w1 = source.w1;
}

void crossingGrid_t::sortCells() {
  for (crossingCell_t& c : cells_) {
    if (c.isList()) {
      std::vector<float>& list = lists_[c.listIndex()];
      std::sort(list.begin(), list.end());
    } else if (c.count() == 2 && crossingCell_t::asFloat(c.w1) < crossingCell_t::asFloat(c.w0)) {
      std::swap(c.w0, c.w1);
    }
  }
}

// With cells of 0.5, 2.0 gives q = 4 and becomes 2.005, while 2.1 stays as it is.
float crossingGrid_t::nudgeOffGridLine(float v) const {
  const float q = v / cellSize_;
  return q == std::floor(q) ? v + 0.01f * cellSize_ : v;
}

// Visits the grid lines from yLow to yHigh and solves both edges for x there, so each edge needs a
// nonzero a. With cells of 0.5, the range 0.6 to 1.6 gives rows 2 and 3, at y = 1.0 and 1.5.
void crossingGrid_t::enterTriangleRows(float yLow, float yHigh, const line_t& edgeA, const line_t& edgeB,
                                       const plane_t& plane, int64_t firstRow, int64_t endRow) {
  for (int64_t i = static_cast<int64_t>(std::ceil(yLow / cellSize_)); float(i) * cellSize_ <= yHigh; ++i) {
    if (i < 0 || i < firstRow) continue;
    if (i >= rows_ || i >= endRow) break;
    const float y = float(i) * cellSize_;
    const float xA = -(edgeA.b * y + edgeA.c) / edgeA.a;
    const float xB = -(edgeB.b * y + edgeB.c) / edgeB.a;
    enterRowSpan(xA, xB, i, plane);
  }
}

void crossingGrid_t::enterRowSpan(float x1, float x2, int64_t row, const plane_t& plane) {
  const float lo = std::fmin(x1, x2), hi = std::fmax(x1, x2);
  // A span that is not a number, or far off the grid, enters nothing.
  if (!(lo / cellSize_ < float(columns_) + 1.0f) || !(hi >= 0.0f)) return;
  const int64_t first = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(lo / cellSize_)));
  // Capping at columns_ before the conversion keeps a huge or infinite hi within the integer's
  // range. The cap still lets through column columns_ itself, which the loop condition drops.
  const int64_t last = static_cast<int64_t>(std::floor(std::fmin(hi / cellSize_, float(columns_))));
  const float y = float(row) * cellSize_;
  for (int64_t j = first; j <= last && j < columns_; ++j) {
    const float x = float(j) * cellSize_;
    // The plane is solved for z, so plane.c must not be zero: a vertical triangle has no single
    // height here.
    const float z = -(plane.a * x + plane.b * y + plane.d) / plane.c;
    addValue(row, j, z);
  }
}

// Each height must exceed the neighbour's height one place lower, so that their solid spans
// overlap. {1, 5} passes against {2, 6} since 5 > 2, but fails against {6, 9}. Both cells need the
// same count and ascending order.
bool crossingGrid_t::valuesAbove(size_t cellIndex, size_t neighbour) const {
  const crossingCell_t& c = cells_[cellIndex];
  const crossingCell_t& n = cells_[neighbour];
  const int count = c.count();
  for (int k = 1; k < count; ++k)
    if (!(valueOf(c, k) > valueOf(n, k - 1))) return false;
  return true;
}

// Works in three stages: flag suspect cells, clear those that agree with a direct neighbour, then
// overwrite the rest. Cells are indexed by whole-grid rows, so the grid must hold all its rows,
// and border cells count as consistent throughout.
void crossingGrid_t::repair() {
  if (rows_ < 3 || columns_ < 3) return;
  const int64_t rows = rows_, columns = columns_;
  // Only cells off the border are looked at: their neighbours are all on the grid, one
  // step of the index away.
  const size_t up = size_t(columns);
  std::vector<uint8_t> flags(cells_.size(), flagConsistent);
  // Each cell's count is read nine times; the count with the list bit on top, once.
  constexpr uint8_t listBit = 0x80;
  std::vector<uint8_t> shape(cells_.size());
  for (size_t i = 0; i < cells_.size(); ++i)
    shape[i] = static_cast<uint8_t>(cells_[i].count() | (cells_[i].isList() ? listBit : 0));
  for (int64_t r = 1; r + 1 < rows; ++r) {
    const size_t rowStart = size_t(r) * up;
    for (size_t i = rowStart + 1; i + 1 < rowStart + up; ++i) {
      const uint8_t own = shape[i];
      const int n = own & ~listBit;
      // An odd count is suspect by itself: a surface that is entered must also be left.
      unsigned differs = unsigned(n % 2);
      for (size_t j = i - up - 1; j <= i + up - 1; j += up)
        differs |= unsigned((shape[j] ^ own) | (shape[j + 1] ^ own) | (shape[j + 2] ^ own)) & ~unsigned(listBit);
      bool bad = differs != 0;
      // With no heights or one there is nothing to compare; most other cells hold one pair
      // of heights in place, as do their neighbours: their test without the lists.
      if (!bad && n >= 2) {
        unsigned lists = 0;
        for (size_t j = i - up - 1; j <= i + up - 1; j += up) lists |= unsigned(shape[j] | shape[j + 1] | shape[j + 2]);
        if (own == 2 && (lists & listBit) == 0) {
          // For two heights valuesAbove comes down to this one comparison. The cell is also tested
          // against itself, so two equal heights are flagged.
          const float top = crossingCell_t::asFloat(cells_[i].w1);
          const auto above = [&](size_t k) { return unsigned(top > crossingCell_t::asFloat(cells_[k].w0)); };
          unsigned all = 1;
          for (size_t j = i - up - 1; j <= i + up - 1; j += up) all &= above(j) & above(j + 1) & above(j + 2);
          bad = all == 0;
        } else {
          for (size_t j = i - up - 1; j <= i + up - 1 && !bad; j += up)
            for (size_t k = j; k <= j + 2 && !bad; ++k) bad = !valuesAbove(i, k);
        }
      }
      if (bad) flags[i] = flagInconsistent;
    }
  }

  const auto agrees = [&](size_t i, size_t j) {
    return flags[j] == flagConsistent && cells_[j].count() == cells_[i].count() && valuesAbove(i, j);
  };
  // A cleared cell can vouch for the next one in the same pass, so agreement spreads inwards from
  // consistent cells. Once a pass clears four or fewer, the remainder is left to copying.
  for (int pass = 0; pass < maxRepairPasses; ++pass) {
    int confirmed = 0;
    for (int64_t r = 1; r + 1 < rows; ++r)
      for (size_t i = size_t(r) * up + 1; i + 1 < size_t(r + 1) * up; ++i) {
        if (flags[i] == flagConsistent) continue;
        if (agrees(i, i - up) || agrees(i, i + up) || agrees(i, i - 1) || agrees(i, i + 1)) {
          flags[i] = flagConsistent;
          ++confirmed;
        }
      }
    if (confirmed <= 4) break;
  }

  // The border row is consistent and a copied cell becomes so at once, so when the scan reaches a
  // cell, the one above it already is. Heights therefore come down from the row above.
  for (int pass = 0; pass < maxRepairPasses; ++pass) {
    int unrepaired = 0;
    for (int64_t r = 1; r + 1 < rows; ++r)
      for (int64_t c = 1; c + 1 < columns; ++c) {
        const size_t i = size_t(r) * up + size_t(c);
        if (flags[i] == flagConsistent) continue;
        const int64_t neighbours[4][2] = {{r - 1, c}, {r + 1, c}, {r, c - 1}, {r, c + 1}};
        bool copied = false;
        for (const auto& n : neighbours) {
          if (flags[indexOf(n[0], n[1])] != flagConsistent) continue;
          copyCell(r, c, n[0], n[1]);
          flags[i] = flagConsistent;
          copied = true;
          break;
        }
        if (!copied) {
          flags[i] = flagInconsistent;
          ++unrepaired;
        }
      }
    if (unrepaired == 0) break;
  }
}

// Only the outermost cells count: a row with heights in columns 3 and 7 alone gives first 3 and
// last 7, whatever lies between. It needs a grid that holds all its rows.
void crossingGrid_t::footprintExtents(std::vector<extent_t>& rows, std::vector<extent_t>& columns) const {
  rows.assign(rows_, extent_t{});
  columns.assign(columns_, extent_t{});
  for (uint32_t r = 0; r < rows_; ++r) {
    const crossingCell_t* row = cells_.data() + size_t(r) * columns_;
    for (uint32_t c = 0; c < columns_; ++c) {
      if (row[c].isEmpty()) continue;
      if (rows[r].first < 0) rows[r].first = c;
      rows[r].last = c;
      if (columns[c].first < 0) columns[c].first = r;
      columns[c].last = r;
    }
  }
}

bool crossingGrid_t::isEmpty() const {
  return lists_.empty() && std::all_of(cells_.begin(), cells_.end(), [](const crossingCell_t& c) { return c.isEmpty(); });
}

// Lists are moved, not copied, so the other grid's list cells in these rows must not be read
// afterwards. This grid must hold all its rows, as its cells are addressed from row 0.
void crossingGrid_t::takeRows(crossingGrid_t& from, int64_t firstRow, int64_t endRow) {
  // Where the other grid's cells start in this one's.
  const size_t offset = size_t(from.firstHeldRow_) * columns_;
  const size_t begin = std::max(size_t(std::max<int64_t>(firstRow, 0)) * columns_, offset);
  const size_t end =
      std::min(size_t(std::max<int64_t>(endRow, 0)) * columns_, std::min(cells_.size(), offset + from.cells_.size()));
  for (size_t i = begin; i < end; ++i) {
    // Returns the old cell's list for reuse before its index is overwritten.
    releaseList(cells_[i]);
    const crossingCell_t c = from.cells_[i - offset];
    cells_[i] = c;
    if (!c.isList()) continue;
    const uint32_t index = newList();
    lists_[index] = std::move(from.lists_[c.listIndex()]);
    // The copied index refers to the other grid's lists and is replaced by this grid's own; w1
    // keeps the count.
    cells_[i].w0 = index;
  }
}

// The first height above h decides by its position, odd meaning inside. With {1, 4, 6, 9}, h = 2
// finds 4 at index 1 and is inside, while h = 5 finds 6 at index 2 and is in a gap. A span
// includes its bottom but not its top: h = 1 is inside, h = 4 is not.
uint8_t crossingGrid_t::classAt(int64_t row, int64_t column, float h) const {
  const crossingCell_t& c = cell(row, column);
  const int n = c.count();
  if (n == 0) return classNoModel;
  if (h < valueOf(c, 0)) return classBelow;
  if (h >= valueOf(c, n - 1)) return classAbove;
  for (int i = 0; i < n; ++i)
    if (valueOf(c, i) > h) return i % 2 != 0 ? classInside : classGap;
  // A height that is not a number fails every comparison above and ends here.
  return classGap;
}

pixRCharHandle_t crossingGrid_t::classPicture(float height) const {
  pixRCharHandle_t picture = pixRCharHandle_t::make(rows_, columns_, 1);
  for (uint32_t r = 0; r < rows_; ++r) {
    uint8_t* row = picture.row(r).pointer;
    for (uint32_t c = 0; c < columns_; ++c) row[c] = classAt(r, c, height);
  }
  return picture;
}

// One height is enough to mark a cell occupied, so this works before sorting too.
pixRCharHandle_t crossingGrid_t::footprintPicture() const {
  pixRCharHandle_t picture = pixRCharHandle_t::make(rows_, columns_, 1);
  for (uint32_t r = 0; r < rows_; ++r) {
    uint8_t* row = picture.row(r).pointer;
    for (uint32_t c = 0; c < columns_; ++c)
      row[c] = cells_[indexOf(r, c)].isEmpty() ? footprintEmpty : footprintOccupied;
  }
  return picture;
}
