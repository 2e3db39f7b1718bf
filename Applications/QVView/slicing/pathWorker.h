#pragma once
// The second stage of the layer driver: per logical tool the anti-glue paths of one
// layer, from its record and the record one window above it.

#include <cstdint>
#include <vector>

#include "antiGluePen.h"
#include "distanceField.h"
#include "layerRecord.h"
#include "sectionCloser.h"
#include "zFoldPatches.h"

// The joining and simplification tolerances the driver hands its section closers.
struct pathParameters_t {
  double joinTolerance = 0.02;
  double exactJoinTolerance = 0x1p-26;
  double simplifyTolerance = 0.01;
};

// What planning a window leaves to the windows after it: the fill direction and what
// chooses the next one.
struct carriedPlanning_t {
  bool transposed = false;
  double meanSquaredStroke = 0.0;
};

// How planning a window acts on that state: the last window before a toggle sets the
// stroke from its own paths; a toggle window flips the direction unless its strokes come
// out shorter than that stroke.
enum class planningRole_t { none, setsStroke, toggles, both };

class pathWorker_t {
 public:
  pathWorker_t(const pathParameters_t& parameters, rasterGrid_t& grid) : parameters(parameters), grid(grid) {
    // The patches are planned before the field is made: they take its room.
    planner_.room = [this](size_t count) { return field_.borrowBytes(count); };
    // The pens' reach is marked once the mask is no longer read: it takes the mask's room,
    // or once the transposed work raster holds it, the work raster's.
    reach_.room = [this](size_t count) -> uint8_t* {
      pixRCharHandle_t& free = transposed_ ? work_ : cutPicture_;
      return free && free->refCount() == 1 && !free->isBorrowed() && free->byteCount() >= count
                 ? free.writable()->data()
                 : nullptr;
    };
  }
  pathWorker_t(const pathWorker_t&) = delete;
  pathWorker_t& operator=(const pathWorker_t&) = delete;

  // first: the layer; window: the layers per recomputation, at least 1. One path per
  // logical tool, in millimetres; the Z-fold list receives the regions' paths.
  std::vector<segmentPath_t>& planLayer(int first, int window, segmentPath_t& zFoldList);
  // Whether planning this window leaves the fill direction, or what chooses it, to the
  // windows after it.
  bool carriesState(int first, int window) const;
  planningRole_t roleOf(int first, int window) const;
  carriedPlanning_t carried() const { return {transposed, meanSquaredStroke}; }
  void carry(const carriedPlanning_t& state) {
    transposed = state.transposed;
    meanSquaredStroke = state.meanSquaredStroke;
  }

  // Sets one tool's values from millimetres.
  void addTool(double radius, bool allowDouble, double safeDistance);

  const pathParameters_t& parameters;
  std::vector<int> toolRadiusPx;
  std::vector<segmentPath_t> paths;
  rasterGrid_t& grid;
  int zFoldArea = 1000;
  int zFoldEdgeDistancePx = 10;
  int directionPeriod = 10;
  int unusedLimit = 250;
  bool transposed = false;
  double meanSquaredStroke = 0.0;
  std::vector<uint8_t> allowDoubleAG;
  std::vector<int> safeDistancePx;
  double zFoldRatio = 0.01;
  double zFoldMinArea = 200.0;
  double zFoldMaxArea = 10000.0;

 private:
  // Kept from layer to layer: its buffer the size of the raster is several megabytes. The
  // work raster is the first record's layer picture as the planning changes it.
  pixRCharHandle_t work_;
  // The grid's cut picture while a layer is planned: the mask, then the pens' reach or the
  // work raster transposed, held here over it.
  pixRCharHandle_t cutPicture_, transposed_;
  distanceField_t field_;
  zFoldPlanner_t planner_;
  sectionCloser_t closer_;
  penReach_t reach_;
};

// W with rows and columns exchanged: over storage's pixels when it is its own alone, of one
// byte a pixel and as many of them, and must then outlive the result.
pixRCharHandle_t transposedRaster(const pixRCharHandle_t& raster, pixRCharHandle_t* storage = nullptr);
