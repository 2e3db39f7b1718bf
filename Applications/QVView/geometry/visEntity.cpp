/*
 * Gives table entities their overlap test and footprint drawing, and puts pick hits in order. The
 * overlap test and the prism both rest on the bounding box, so updateBounds must have run first.
 * firstHit sorts with hitPrecedes and hands over the winner.
 */
#include "visEntity.h"

#include "glInterface.h"
#include "model3d.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTouchSlack = 0.001;

box3d_t grown(const box3d_t& box) {
  // An empty box is returned before its corners are used.
  if (box.isEmpty()) return box;
  const vec3d_t slack{kTouchSlack, kTouchSlack, kTouchSlack};
  return box3d_t::fromCorners(box.minCorner() - slack, box.maxCorner() + slack);
}

}  // namespace

bool qvVisEntity::intersects(const qvVisEntity& other) const {
  return !grown(getBoundingBox()).intersect(grown(other.getBoundingBox())).isEmpty();
}

size_t qvVisEntity::footprintColour() const {
  // Invalid wins over selected when both marks are set.
  if (isInvalid()) return colourInvalid;
  return isSelected() ? colourSelected : colourFootprint;
}

void qvVisEntity::drawFootprint(const entityDrawParams& params) const {
  if (!params.showFootprints || footprint_.empty()) return;
  qvgl::glInterface_t& gl = qvgl::current();
  gl.color4fv(params.colours[footprintColour()]);
  gl.disable(qvgl::LIGHTING);
  drawFootprintPrism(footprint_, boundingBox_.minCorner().z, boundingBox_.maxCorner().z);
}

void drawFootprintPrism(const qvGeoPolygon& footprint, double z0, double z1) {
  qvgl::glInterface_t& gl = qvgl::current();
  gl.begin(qvgl::LINES);
  for (const qvGeoFpoint2d& p : footprint) {
    gl.vertex3d(p.x, p.y, z0);
    gl.vertex3d(p.x, p.y, z1);
  }
  gl.end();
  // One strip draws both outlines: the bottom closes at the first corner, so the step up to the
  // top retraces an upright edge. The footprint must not be empty, because front() is read.
  gl.begin(qvgl::LINE_STRIP);
  for (const double z : {z0, z1}) {
    for (const qvGeoFpoint2d& p : footprint) gl.vertex3d(p.x, p.y, z);
    gl.vertex3d(footprint.front().x, footprint.front().y, z);
  }
  gl.end();
}

qvModel3D* qvHitInfo::asModel() const { return dynamic_cast<qvModel3D*>(entity); }

bool hitPrecedes(const qvHitInfo& a, const qvHitInfo& b) {
  if (a.distance >= 0 && b.distance >= 0) {
    if (a.secondary != b.secondary) return b.secondary;
    return a.distance < b.distance;
  }
  // NaN compares false with everything and would break the strict order that the sort needs.
  if (std::isnan(a.rayParameter)) return false;
  if (std::isnan(b.rayParameter)) return true;
  return a.rayParameter < b.rayParameter;
}

std::unique_ptr<qvHitInfo> firstHit(std::vector<std::unique_ptr<qvHitInfo>>& hits) {
  if (hits.empty()) return nullptr;
  std::stable_sort(hits.begin(), hits.end(),
                   [](const std::unique_ptr<qvHitInfo>& a, const std::unique_ptr<qvHitInfo>& b) {
                     return hitPrecedes(*a, *b);
                   });
  // Ownership moves to the caller, leaving a null first element in hits.
  return std::move(hits.front());
}
