#pragma once
// Replays a layer's tool paths on the machine's motion model: tool changes, jumps with the
// tool lifted, straight moves and arcs, in the machine's units.

#include <cstdint>
#include <vector>

#include "motionTimeModel.h"
#include "twoDsegm.h"
#include "slcFile.h"

class toolPathTimer_t {
 public:
  // Model millimetres to machine units of 0.01 mm.
  static constexpr double scale = 100.0;
  // Nanometres in one machine unit.
  static constexpr int64_t unitNanometres = 10000;

  explicit toolPathTimer_t(motionTimeModel_t& model) : model_(model) {}

  // Starts a layer in the model, then feeds each tool's non-empty path after selecting it.
  void addLayer(const std::vector<zsToolPaths_t>& layer);
  void addPath(const std::vector<twoDsegm_t>& path);

  struct point_t {
    int32_t x;
    int32_t y;
  };
  point_t lastPoint() const { return last_; }

 private:
  static point_t toUnits(const vec2d_t& p);
  void moveTo(const point_t& p);

  // Nowhere near any path: the next segment starts with the tool lowered onto it.
  static constexpr point_t nowhere{INT32_MIN, INT32_MIN};

  motionTimeModel_t& model_;
  point_t last_ = nowhere;
};
