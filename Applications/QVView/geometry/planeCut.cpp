#include "planeCut.h"

#include "matrix4d.h"
#include "sectionCloser.h"
#include "twoDsegm.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Vertices this near the plane are pushed off it, so that no section point is made from a
// vertex that the plane only grazes.
constexpr double kSnapDistance = 0x1p-26;
constexpr double kJoinTolerance = 0.1;

// The point where the edge meets the plane. The ray always runs from the lexicographically
// larger end, so both triangles of a shared edge get the same point bit for bit.
vec3d_t edgeCrossing(vec3d_t a, vec3d_t b, const plane3d_t& plane) {
  if (vec3d_t::lexLess(a, b)) std::swap(a, b);
  return ray3d_t::throughPoints(a, b).intersectPlane(plane);
}

// Maps table coordinates into a frame in which the plane is z = 0.
transform3d_t planeFrame(const plane3d_t& plane) {
  const vec3d_t n{plane.a, plane.b, plane.c};
  matrix4d_t toOrigin;
  toOrigin.m[12] = plane.d * n.x;
  toOrigin.m[13] = plane.d * n.y;
  toOrigin.m[14] = plane.d * n.z;
  vec3d_t k{n.y, -n.x, 0};
  const double s = std::clamp(std::sqrt(k.lengthSquared()), -1.0, 1.0);
  const double theta = std::asin(s);
  if (k.maxAbsComponent() != 0) k.normalize();
  const transform3d_t turn = transform3d_t::rotation(k * theta);
  matrix4d_t frame;
  matrix4d_t::multiply(frame, toOrigin, turn.matrix());
  transform3d_t result;
  result.setMatrix(frame);
  return result;
}

}  // namespace

capResult_t cutGeometryByPlane(const std::vector<triangle3d_t>& triangles, plane3d_t plane,
                               std::vector<triangle3d_t>& positive,
                               std::vector<triangle3d_t>& negative) {
  plane.normalize();
  const vec3d_t n{plane.a, plane.b, plane.c};
  const transform3d_t frame = planeFrame(plane);
  const matrix4d_t& toFrame = frame.matrix();

  std::vector<twoDsegm_t> segments;
  for (const triangle3d_t& t : triangles) {
    vec3d_t p[3] = {t.p0, t.p1, t.p2};
    double dist[3];
    bool side[3];
    for (int i = 0; i < 3; ++i) {
      dist[i] = plane.distance(p[i]);
      side[i] = dist[i] > 0;
    }
    for (int i = 0; i < 3; ++i) {
      if (std::fabs(dist[i]) < kSnapDistance) p[i] = p[i] + n * dist[i];
    }
    if (side[0] == side[1] && side[1] == side[2]) {
      (side[0] ? positive : negative).emplace_back(p[0], p[1], p[2], false);
      continue;
    }
    // The lone vertex and the two others, in the order the split table takes them.
    int lone;
    int first;
    int second;
    if (side[0] == side[2]) {
      lone = 1, first = 0, second = 2;
    } else if (side[0] == side[1]) {
      lone = 2, first = 0, second = 1;
    } else {
      lone = 0, first = 1, second = 2;
    }
    const vec3d_t& l = p[lone];
    const vec3d_t x1 = edgeCrossing(l, p[first], plane);
    const vec3d_t x2 = edgeCrossing(l, p[second], plane);
    std::vector<triangle3d_t>& loneSide = side[lone] ? positive : negative;
    std::vector<triangle3d_t>& otherSide = side[lone] ? negative : positive;
    loneSide.emplace_back(l, x1, x2, false);
    otherSide.emplace_back(p[first], x1, x2, false);
    otherSide.emplace_back(p[first], p[second], x2, false);

    const vec3d_t f1 = toFrame.transformPoint(x1);
    const vec3d_t f2 = toFrame.transformPoint(x2);
    const vec2d_t a{f1.x, f1.y};
    const vec2d_t b{f2.x, f2.y};
    // A vertex lying on the plane makes both crossings of its edges at that vertex; rounding keeps
    // them a hair apart, and such a hair would put near-twin corners into the cap outline. It is
    // left out: the neighbours' ends meet across it when the loops are joined.
    if ((a - b).lengthSquared() > kSnapDistance * kSnapDistance) {
      segments.push_back(twoDsegm_t::makeLine(a, b));
    }
  }

  sectionCloser_t closer;
  closer.tolerance = kJoinTolerance;
  closer.run(segments, true);
  std::vector<segmentChain_t> polygons;
  polygons.reserve(closer.loops().size());
  bool allLoopsClosed = true;
  for (const segmentChain_t& loop : closer.loops()) {
    allLoopsClosed = allLoopsClosed && sectionCloser_t::isClosed(loop);
    polygons.emplace_back();
    repairLoop(loop, polygons.back());
  }
  std::vector<capTriangle_t> caps;
  capResult_t result = buildCapTriangles(polygons, caps);
  if (result == capResult_t::closed && !allLoopsClosed) result = capResult_t::partlyClosed;

  const matrix4d_t& fromFrame = frame.inverse();
  for (const capTriangle_t& c : caps) {
    triangle3d_t cap;
    cap.set(fromFrame.transformPoint({c[0].x, c[0].y, 0}),
            fromFrame.transformPoint({c[1].x, c[1].y, 0}),
            fromFrame.transformPoint({c[2].x, c[2].y, 0}));
    cap.reorderVertices();
    positive.push_back(cap);
    negative.push_back(cap);
  }
  return result;
}
