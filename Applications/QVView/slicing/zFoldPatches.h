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

  // work: one byte a pixel; labels: four bytes, changed (a copy of the layer's is fine);
  // mask: one byte. Appends the region paths, in millimetres, to zFoldList.
  void planPatches(pixRCharHandle_t& work, pixRCharHandle_t& labels, bool oddWindow, const PixRChar& mask,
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
  // The pixel of the region farthest from s, by steps between side neighbours, and its
  // distance; (0, 0) at 0 when there is none.
  // written, when given, receives the index of every value set.
  point_t farthest(point_t s, std::vector<uint16_t>& d, int& distance, std::vector<size_t>* written = nullptr);
  void nudge(point_t& p);
  void growPatch(point_t p, int limit, std::vector<uint16_t>& d);

  uint32_t label(int x, int y) { return labels_->word(x, y); }
  size_t at(int x, int y) const { return size_t(y) * size_t(columns_) + size_t(x); }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < columns_ && y < rows_; }

  byteRaster_t* work_ = nullptr;
  byteRaster_t* labels_ = nullptr;
  std::vector<uint16_t> d1_, d2_;
  std::vector<size_t> written_;
  int rows_ = 0, columns_ = 0;
  uint32_t c_ = 0;
  bool oddWindow_ = false;
  int boxRow0_ = 0, boxRow1_ = 0, boxColumn0_ = 0, boxColumn1_ = 0;
};
