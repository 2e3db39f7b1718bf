#pragma once
// A layer's record: its pictures, strip, cuts and regions, built on the layer driver's
// raster grid and kept for the few layers used last.

#include <cstdint>
#include <map>
#include <vector>

#include "big3dMachine.h"
#include "pixRChar.h"
#include "pixelFrame.h"
#include "rasterLabels.h"
#include "regionAnalysis.h"
#include "sectionCloser.h"
#include "twoDsegm.h"
#include "wasteClasses.h"

// What the path builder needs of the Z slicer: a layer's height, its raw contour segments
// and its active segments (those of the frame triangles), in millimetres.
class layerSource_t : public layerHeights_t {
 public:
  virtual void layerSegments(int layer, std::vector<twoDsegm_t>& out) = 0;
  virtual void layerActiveSegments(int layer, std::vector<twoDsegm_t>& out) = 0;
};

// Layer picture and strip picture codes.
inline constexpr uint8_t lineCode = 0;
inline constexpr uint8_t layerWasteCode = 60;
inline constexpr uint8_t insideStripCode = 150;
inline constexpr uint8_t outsideCode = 250;
inline constexpr uint8_t unfilledCode = 252;

struct layerRecord_t {
  pixRCharHandle_t layerPicture;
  // One byte a pixel, the labels from the first unanalysed one on made it.
  pixRCharHandle_t regionLabels;
  pixRCharHandle_t stripPicture;
  segmentPath_t wasteCuts;
  segmentPath_t stripPath;
  segmentPath_t extraCuts;
  segmentPath_t stripOfNextLayers;
  std::vector<vec2d_t> stripPoints;
  twoDsegm_t connector;
  std::vector<segmentPath_t> contourLoops;
  regionAnalysis_t regions;
};

// The contour loops of one layer, joined from the slicer's segments and simplified.
class contourCache_t {
 public:
  static constexpr double joinTolerance = 0.02;
  static constexpr double exactJoinTolerance = 0x1p-26;

  // Nothing when the cache already holds the layer.
  void refresh(layerSource_t& source, int layer);
  // Layers visited out of order come back to loops joined before: keep those of other
  // layers, the least recently used going first beyond the bytes given (0: none).
  void keepOtherLayersWithin(size_t bytes);

  std::vector<segmentPath_t> loops;
  int layer = -1;
  double simplifyTolerance = 0.01;

 private:
  struct keptLoops_t {
    std::vector<segmentPath_t> loops;
    uint64_t stamp = 0;
  };
  static size_t bytesOf(const std::vector<segmentPath_t>& loops);
  void keepWithin(size_t bytes);

  sectionCloser_t closer_;
  size_t keptBytesLimit_ = 0;
  size_t keptBytes_ = 0;
  std::map<int, keptLoops_t> kept_;
  uint64_t counter_ = 0;
  // The slicer's segments, kept from layer to layer: a layer-sized list given back to the
  // heap each time costs more than its reuse.
  std::vector<twoDsegm_t> segments_;
};

// In every row, the pixels before the first 0 pixel and after
// the last one become outsideCode (a row without any all of it).
void markOutsideOfRows(pixRCharHandle_t& raster);

class rasterGrid_t {
 public:
  static constexpr double pixelSize = 0.1;
  static constexpr int border = 10;
  // The records kept, the least recently used going first.
  size_t recordCapacity = 2;

  // The frame over the driver's box, with a 1 mm margin and a border of pixels.
  rasterGrid_t(const vec3d_t& minCorner, const vec3d_t& maxCorner, Big3dMachine& machine, layerSource_t& source,
               contourCache_t& cache);

  // The record of the layer, built when the map does not hold it; a given record is
  // stored for the layer instead.
  layerRecord_t& record(int layer);
  void storeRecord(int layer, layerRecord_t record);
  bool holdsRecord(int layer) const { return records_.count(layer) != 0; }
  // The layer's waste cuts, extra cuts and strip path, in that order, appended to out: from
  // its record (built when absent), or from what the record left when it made room. A
  // build that plans a block's first windows ahead comes back to their cuts after their
  // records went, and would otherwise build them again.
  void appendCuts(int layer, std::vector<segmentPath_t>& out);
  bool holdsCuts(int layer) const { return holdsRecord(layer) || keptCutsOf(layer) != nullptr; }
  // The cuts of this many records made room are kept.
  static constexpr size_t keptCutsCount = 4;

  layerRecord_t buildLayerRecord(int layer);
  // The raster the records' cuts are drawn on, for other work between two record builds,
  // and back.
  pixRCharHandle_t takeCutPicture() { return std::move(cutPicture_); }
  void giveCutPicture(pixRCharHandle_t raster) { cutPicture_ = std::move(raster); }
  void drawLoops(const std::vector<segmentPath_t>& loops, pixRCharHandle_t& picture) const;
  void drawPath(const segmentPath_t& path, pixRCharHandle_t& picture) const;
  void fillLayerPicture(const pixRCharHandle_t& cutPicture, layerRecord_t& record) const;
  void drawCuts(pixRCharHandle_t& cutPicture, const layerRecord_t& record, const segmentPath_t& stripOutline) const;
  // The regions of the cut picture's pixels off the lines: their labels and analysis.
  void analyseRegions(const PixRChar& cutPicture, layerRecord_t& record);

  pixelFrame_t frame;
  uint32_t columns;
  uint32_t rows;

 private:
  struct entry_t {
    layerRecord_t record;
    uint64_t stamp = 0;
  };
  struct keptCuts_t {
    int layer;
    segmentPath_t wasteCuts, extraCuts, stripPath;
  };
  const keptCuts_t* keptCutsOf(int layer) const;
  void forgetCutsOf(int layer);
  void makeRoom();
  // An evicted record's rasters and analysis are written over by the next record built.
  void keepBuffersOf(layerRecord_t& record);

  Big3dMachine& machine_;
  layerSource_t& source_;
  contourCache_t& cache_;
  std::map<int, entry_t> records_;
  // Oldest first.
  std::vector<keptCuts_t> keptCuts_;
  uint64_t counter_ = 0;
  pixRCharHandle_t cutPicture_;
  pixRCharHandle_t spareLayerPicture_;
  pixRCharHandle_t spareLabels_;
  std::vector<regionAnalysis_t> spareRegions_;
  rowRuns_t labelRuns_;
  std::vector<uint8_t> labelRows_;
};
