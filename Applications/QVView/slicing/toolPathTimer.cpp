#include "toolPathTimer.h"

#include <algorithm>
#include <cmath>

namespace {

// A start closer than this to the last end (0.05 mm, in machine units) is no jump.
constexpr int32_t jumpThreshold = static_cast<int32_t>(toolPathTimer_t::scale * 0.05);

}  // namespace

toolPathTimer_t::point_t toolPathTimer_t::toUnits(const vec2d_t& p) {
  return {static_cast<int32_t>(std::trunc(scale * p.x)), static_cast<int32_t>(std::trunc(scale * p.y))};
}

void toolPathTimer_t::moveTo(const point_t& p) {
  model_.moveTo(int64_t{p.x} * unitNanometres, int64_t{p.y} * unitNanometres, 0);
}

void toolPathTimer_t::addLayer(const std::vector<zsToolPaths_t>& layer) {
  model_.nextLayer();
  for (const zsToolPaths_t& record : layer) {
    if (record.paths.empty()) continue;
    model_.selectTool(record.tool);
    // The change lifts the tool: its first path starts with the new tool lowered onto it.
    last_ = nowhere;
    addPath(record.paths);
  }
}

void toolPathTimer_t::addPath(const std::vector<twoDsegm_t>& path) {
  for (const twoDsegm_t& segment : path) {
    // An empty holder has no ends to move between.
    if (!segment.owns()) continue;
    const point_t b = toUnits(segment.begPoint());
    const point_t e = toUnits(segment.endPoint());
    // In doubles: the first start lies a whole range away from the starting point.
    const double dx = double(b.x) - double(last_.x), dy = double(b.y) - double(last_.y);
    if (double(jumpThreshold) * jumpThreshold < dx * dx + dy * dy) {
      model_.toolUp();
      moveTo(b);
      model_.toolDown();
      last_ = b;
    }
    const twoDsegmBase_t& body = *segment.body();
    if (!body.isArc()) {
      moveTo(e);
    } else if (body.isCircle()) {
      vec2d_t axis;
      body.majorAxis(axis);
      const int64_t radius = static_cast<int64_t>(std::trunc(std::sqrt(axis.lengthSquared()) * scale + 0.5)) * unitNanometres;
      model_.arcMove(static_cast<int32_t>(std::min<int64_t>(radius, INT32_MAX)),
                     std::trunc(body.begAngle().value()), std::trunc(body.lenDegrees()));
    } else {
      for (const vec2d_t& p : body.sample(1.0)) moveTo(toUnits(p));
      moveTo(e);
    }
    last_ = e;
  }
}
