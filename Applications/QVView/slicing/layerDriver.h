#pragma once
// The first stage of the layer driver: a layer's knife paths (the contours, then the
// waste cuts and the strip path) in travel order.

#include <vector>

#include "layerRecord.h"
#include "pathWorker.h"

// Full circles get a random start and overlap their start by half a millimetre of arc;
// every other loop that does not end in an arc runs on 0.5 mm along its first segment.
void finishContourLoops(std::vector<segmentPath_t>& paths);

// Each next path the one starting nearest the previous one's end; ties keep the earlier.
void orderPaths(const std::vector<segmentPath_t>& paths, std::vector<segmentPath_t>& out);

class layerDriver_t {
 public:
  static constexpr double overcut = 0.5;

  layerDriver_t(layerSource_t& source, contourCache_t& cache, rasterGrid_t& grid)
      : source_(source), cache_(cache), grid_(grid) {}

  // fromSlicer: the model contours of the layer; otherwise its waste cuts, extra cuts and
  // strip path.
  void contours(bool fromSlicer, int layer, std::vector<segmentPath_t>& out);
  void fitContourArcs();

  // The second stage: one path per logical tool for layer first, the window being n
  // layers; a new Z-fold list is appended to additional.
  void toolPaths(int first, int n, std::vector<segmentPath_t>& perTool, std::vector<segmentPath_t>& additional);

  pathWorker_t* worker = nullptr;

  int contourLayer = -1;
  std::vector<segmentPath_t> contourPaths;

 private:
  layerSource_t& source_;
  contourCache_t& cache_;
  rasterGrid_t& grid_;
};
