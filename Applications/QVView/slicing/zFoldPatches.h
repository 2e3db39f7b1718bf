#pragma once
// The Z-fold patches of a layer: in every large waste region one patch kept uncoated,
// grown from a far end of the region and kept clear of the parts.

#include <cstdint>
#include <deque>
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

  // work: one byte a pixel; labels: four bytes, only read; mask: one byte. Appends the
  // region paths, in millimetres, to zFoldList.
  void planPatches(pixRCharHandle_t& work, const pixRCharHandle_t& labels, bool oddWindow, const PixRChar& mask,
                   segmentPath_t& zFoldList, int window, const regionAnalysis_t& regions);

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
  void placePatch(uint32_t c, int r0, int r1);
  // Where a label is counted, its pixels and their box.
  struct labelBox_t {
    int64_t pixels = 0;
    int row0 = 0, row1 = -1, column0 = 0, column1 = -1;
  };
  // The layer's labels, those the patches keep away from made unanalysed, counted by label;
  // labels has rows_ rows and columns_ columns at least.
  void takeLabels(byteRaster_t& work, const PixRChar* labels, const PixRChar& mask);
  // Distances all unvisited again, sized to the raster.
  static void clearDistances(std::vector<uint16_t>& d, std::vector<size_t>& written, size_t size);
  // The pixel of the region farthest from s, by steps between side neighbours, and its
  // distance; (0, 0) at 0 when there is none. written receives the index of every value set.
  point_t farthest(point_t s, std::vector<uint16_t>& d, int& distance, std::vector<size_t>& written);
  void nudge(point_t& p);
  void growPatch(point_t p, int limit, std::vector<uint16_t>& d);

  uint32_t label(int x, int y) const { return labels_[at(x, y)]; }
  size_t at(int x, int y) const { return size_t(y) * size_t(columns_) + size_t(x); }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < columns_ && y < rows_; }

  byteRaster_t* work_ = nullptr;
  // Kept from layer to layer with the distances: each is several megabytes. Only the
  // distances written are set back to unvisited.
  std::vector<uint8_t> labels_;
  std::vector<labelBox_t> boxes_;
  std::vector<uint16_t> d1_, d2_;
  std::vector<size_t> written1_, written2_;
  int rows_ = 0, columns_ = 0;
  uint32_t c_ = 0;
  bool oddWindow_ = false;
  int boxRow0_ = 0, boxRow1_ = 0, boxColumn0_ = 0, boxColumn1_ = 0;
};
