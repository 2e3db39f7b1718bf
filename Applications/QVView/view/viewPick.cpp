/*
 * Finds the first thing under a window point. The cursor is unprojected at depth 0 and 1, the
 * table hit is computed here from the resulting ray, the models container supplies at most one
 * more hit, and compareHits decides between the two.
 */
#include "viewPick.h"

#include "glStateMirror.h"
#include "plane3d.h"

#include <algorithm>
#include <cfloat>

void unprojectCursor(const point2i_t& point, vec3d_t& nearPoint, vec3d_t& farPoint) {
  const glStateMirror_t& gl = glStateMirror_t::current();
  gl.unproject({double(point.x), double(point.y), 0.0}, nearPoint);
  gl.unproject({double(point.x), double(point.y), 1.0}, farPoint);
}

bool compareHits(const qvHitInfo& a, const qvHitInfo& b) { return hitPrecedes(a, b); }

std::unique_ptr<qvHitInfo> pickScene(const point2i_t& point, int bits, double tolerance,
                                     const transform3d_t& camera, qvModelsContainer& container,
                                     const std::vector<const qvPeelingCut3D*>& exclusions) {
  vec3d_t nearPoint, farPoint;
  unprojectCursor(point, nearPoint, farPoint);
  const transform3d_t toWorld = camera.inverted();
  std::vector<std::unique_ptr<qvHitInfo>> hits;
  if ((bits & PICK_TABLE) != 0) {
    // The table is the plane z = 0 of world space, so the ray has to go there first; the container
    // gets the untransformed points and toWorld instead.
    const ray3d_t ray = ray3d_t::throughPoints(toWorld.matrix().transformPoint(nearPoint),
                                               toWorld.matrix().transformPoint(farPoint));
    const plane3d_t table = plane3d_t::throughPoints({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    auto hit = std::make_unique<qvHitInfo>();
    hit->kind = PICK_TABLE;
    // A ray parallel to the table yields its own point; either way every other hit sorts first.
    hit->point = ray.intersectPlane(table);
    hit->rayParameter = DBL_MAX;
    hit->distance = -1.0;
    hits.push_back(std::move(hit));
  }
  if ((bits & (PICK_BOX | PICK_SURFACE | PICK_CUT | PICK_CUT_AREA | PICK_EDGE)) != 0) {
    // PICK_TABLE is masked out because the block above has dealt with it.
    std::unique_ptr<qvHitInfo> hit =
        container.pick(nearPoint, farPoint, toWorld, bits & ~PICK_TABLE, tolerance, exclusions);
    if (hit) hits.push_back(std::move(hit));
  }
  // Null is possible only without PICK_TABLE, when the container finds nothing or was not asked.
  if (hits.empty()) return nullptr;
  std::stable_sort(hits.begin(), hits.end(),
                   [](const auto& a, const auto& b) { return compareHits(*a, *b); });
  return std::move(hits.front());
}
