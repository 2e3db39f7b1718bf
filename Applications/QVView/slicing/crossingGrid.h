#pragma once
// The build's grid of surface crossings: per cell the heights at which the models' surface
// crosses the vertical line through the cell, and the pictures read from it.

#include <bit>
#include <climits>
#include <cstdint>
#include <vector>

#include "pixRChar.h"

// Eight bytes: up to two heights inline, more in a list of the grid's list store.
class crossingCell_t {
 public:
  static constexpr uint32_t emptyPattern = 0xFFFFFFFFu;
  static constexpr uint32_t listTag = 0xFFFFFF00u;
  // The count is a signed byte: a cell takes no height beyond this.
  static constexpr int maxValues = 127;

  uint32_t w0 = emptyPattern;
  uint32_t w1 = emptyPattern;

  bool isEmpty() const { return w0 == emptyPattern; }
  bool isList() const { return !isEmpty() && (w1 & listTag) == listTag && w1 != emptyPattern; }
  // Without the list store a list cell can only tell its count.
  int count() const {
    if (isEmpty()) return 0;
    if (w1 == emptyPattern) return 1;
    if (isList()) return static_cast<int>(w1 & 0xFFu);
    return 2;
  }
  uint32_t listIndex() const { return w0; }

  // Inline: the repair reads every cell's heights through them.
  static float asFloat(uint32_t word) { return std::bit_cast<float>(word); }
  static uint32_t asWord(float value) { return std::bit_cast<uint32_t>(value); }
};
static_assert(sizeof(crossingCell_t) == 8);

// Picture codes.
inline constexpr uint8_t classInside = 0;
inline constexpr uint8_t classGap = 60;
inline constexpr uint8_t classAbove = 150;
inline constexpr uint8_t classBelow = 170;
inline constexpr uint8_t classNoModel = 200;
inline constexpr uint8_t footprintOccupied = 0;
inline constexpr uint8_t footprintEmpty = 60;

class crossingGrid_t {
 public:
  static constexpr uint8_t flagConsistent = 244;
  static constexpr uint8_t flagInconsistent = 10;
  static constexpr int maxRepairPasses = 100;
  static constexpr float sameHeight = 0.005f;

  crossingGrid_t() = default;
  crossingGrid_t(uint32_t columns, uint32_t rows, float cellSize);
  // A band of such a grid that holds only the rows from firstRow up to endRow, for entering
  // the heights of those rows and handing them on with takeRows: a whole grid a band would
  // cost its pages and clearing for rows it never touches. Cells of other rows read and
  // write the band's first cell.
  static crossingGrid_t band(uint32_t columns, uint32_t rows, float cellSize, int64_t firstRow, int64_t endRow);

  uint32_t columns() const { return columns_; }
  uint32_t rows() const { return rows_; }
  float cellSize() const { return cellSize_; }

  // Out-of-range addresses read and write cell (0, 0).
  const crossingCell_t& cell(int64_t row, int64_t column) const;
  int count(int64_t row, int64_t column) const;
  // The cell's heights in stored order.
  void values(int64_t row, int64_t column, std::vector<float>& out) const;
  float value(int64_t row, int64_t column, int k) const;

  // Appends z unless a height within sameHeight is already there or the cell is full.
  void addValue(int64_t row, int64_t column, float z);
  void sortCells();
  // Makes the cell at (row, column) hold a copy of the other cell's list.
  void copyCell(int64_t row, int64_t column, int64_t fromRow, int64_t fromColumn);
  void clearCell(int64_t row, int64_t column);

  // Moves a coordinate that lies on a grid line 0.01 cell further.
  float nudgeOffGridLine(float v) const;

  // Implicit 2D line a·x + b·y + c = 0 and plane A·x + B·y + C·z + D = 0, single precision.
  struct line_t {
    float a, b, c;
  };
  struct plane_t {
    float a, b, c, d;
  };
  // Only rows from firstRow up to endRow are entered.
  void enterTriangleRows(float yLow, float yHigh, const line_t& edgeA, const line_t& edgeB, const plane_t& plane,
                         int64_t firstRow = 0, int64_t endRow = INT64_MAX);
  void enterRowSpan(float x1, float x2, int64_t row, const plane_t& plane);

  // Makes the lists of cells that disagree with their neighbours copies of agreeing ones.
  void repair();

  // No cell holds a height.
  bool isEmpty() const;
  // The other grid's cells of those rows, with their lists, in place of these; the grids
  // are of one size, or the other is a band of this one that holds those rows.
  void takeRows(crossingGrid_t& from, int64_t firstRow, int64_t endRow);

  uint8_t classAt(int64_t row, int64_t column, float height) const;
  pixRCharHandle_t classPicture(float height) const;
  pixRCharHandle_t footprintPicture() const;
  // Per row and per column the first and last cell that holds a height, -1 for none.
  struct extent_t {
    int64_t first = -1, last = -1;
  };
  void footprintExtents(std::vector<extent_t>& rows, std::vector<extent_t>& columns) const;

 private:
  size_t indexOf(int64_t row, int64_t column) const;
  bool valuesAbove(size_t cell, size_t neighbour) const;
  void releaseList(crossingCell_t& cell);
  uint32_t newList();
  float valueOf(const crossingCell_t& cell, int k) const;

  uint32_t columns_ = 0;
  uint32_t rows_ = 0;
  // The rows held: all but in a band.
  int64_t firstHeldRow_ = 0;
  int64_t heldRows_ = 0;
  float cellSize_ = 0.1f;
  std::vector<crossingCell_t> cells_;
  // Lists of three or more heights, by the index their cell holds.
  std::vector<std::vector<float>> lists_;
  std::vector<uint32_t> freeLists_;
};
