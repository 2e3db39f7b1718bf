#pragma once
// The Z-fold patches of a layer: in every large waste region one patch kept uncoated,
// grown from a far end of the region and kept clear of the parts.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "byteRaster.h"
#include "loopAssembly.h"
#include "pixRChar.h"
#include "pixelFrame.h"
#include "regionAnalysis.h"

// Count, sum and sum of squares of one variable.
class dispers_t {
 public:
  void add(double v) {
    if (count_ == 0) sum_ = 0;
    sum_ += v;
    sumOfSquares_ += v * v;
    ++count_;
  }
  double mean() const {
    if (count_ == 0) throw std::range_error("dispers_t:: can't make mean of 0 values.");
    return sum_ / count_;
  }
  unsigned count() const { return count_; }

 private:
  unsigned count_ = 0;
  double sum_ = 0;
  double sumOfSquares_ = 0;
};

// Work raster codes of the patches.
inline constexpr uint8_t patchGrowingCode = 150;
inline constexpr uint8_t uncoatedCode = 250;

class zFoldPlanner_t {
 public:
  static constexpr uint16_t unvisited = 0xFFFF;
  static constexpr int minRegionArea = 100;
  static constexpr int minPatchRegion = 1000;

  // work: one byte a pixel; labels: one byte, those from the first unanalysed one on made
  // it, only read; mask: one byte. Appends the region paths, in millimetres, to zFoldList.
  void planPatches(pixRCharHandle_t& work, const pixRCharHandle_t& labels, bool oddWindow, const PixRChar& mask,
                   segmentPath_t& zFoldList, int window, const regionAnalysis_t& regions);

  // Hands out at least the bytes asked for, whatever they hold, for the labels and searches
  // of one planPatches: room another step of the layer uses at other times. Empty: the
  // planner's own.
  std::function<uint8_t*(size_t)> room;

  pixelFrame_t frame;
  int zFoldArea = 0;
  int zFoldEdgeDistancePx = 10;
  double zFoldRatio = 0.0;
  double zFoldMinArea = 0.0;
  double zFoldMaxArea = 0.0;

 private:
  struct point_t {
    int x = 0, y = 0;
  };
  // A label's pixels: all of them counted, and those in the rows the region analysis found
  // it in summed up. The sums of whole pixel coordinates, their squares and products are
  // exact in any order below 2^53, which rasters of fewer than 8,000 pixels a side keep to.
  struct labelStats_t {
    int64_t pixels = 0;
    int64_t count = 0, sumX = 0, sumY = 0, sumSquareDifferences = 0, sumDoubleProducts = 0;
    point_t first;
    int row0 = 0, row1 = -1, column0 = 0, column1 = -1;
  };
  void placePatch(uint32_t c);
  // The layer's labels, those the patches keep away from made unanalysed, with each
  // label's pixels counted and summed.
  void takeLabels(byteRaster_t& work, const PixRChar* labels, const PixRChar& mask, const regionAnalysis_t& regions);
  // The pixel of the region farthest from s by steps between side neighbours, the first
  // in row order within the search box on a tie, and its distance ((0, 0) at 0 when there
  // is none); the pixels reached are the region's part that holds s.
  point_t farthest(point_t s, int& distance);
  void nudge(point_t& p);
  // Grows the patch from p over the pixels the search numbered `search` reached.
  void growPatch(point_t p, int limit, uint8_t search);

  // Labels and marks have a border of one pixel all round, so that a pixel's four
  // neighbours always exist.
  size_t at(int x, int y) const { return size_t(y + 1) * size_t(stride_) + size_t(x + 1); }
  uint32_t label(int x, int y) const { return labels_[at(x, y)]; }
  size_t size() const { return size_t(rows_ + 2) * size_t(stride_); }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < columns_ && y < rows_; }

  byteRaster_t* work_ = nullptr;
  // Both in room or in own_: each is several megabytes.
  uint8_t* labels_ = nullptr;
  std::vector<uint8_t> own_;
  std::vector<labelStats_t> stats_;
  // Per pixel, the number of the last search of this layer that reached it (0: none); the
  // pixels a search reached at its last distance and those it reaches at the next, in the
  // order it reached them: a search over a whole region holds only its front. Their sizes
  // are room, not counts.
  uint8_t* reached_ = nullptr;
  uint8_t stamp_ = 0;
  std::vector<uint32_t> front_, nextFront_;
  // The pixels of the patches grown this layer not yet made uncoated or coated again.
  std::vector<point_t> growing_;
  int rows_ = 0, columns_ = 0, stride_ = 0;
  uint32_t c_ = 0;
  bool oddWindow_ = false;
  int boxRow0_ = 0, boxRow1_ = 0, boxColumn0_ = 0, boxColumn1_ = 0;
  // Whether every pixel of the region's label lies in the search box.
  bool wholeInBox_ = false;
};
