// Picking a model's triangles and the loops of drawn feature edges through them.

#include "model3d.h"

#include <algorithm>
#include <cmath>

namespace {

// Limit handed to edgeNearRay for how near the pick line must pass an edge before a loop is sought
// through it.
constexpr double kEdgeTolerance = 0.25;
// Consecutive corners of an edge loop whose planes turn further than this (|cos| below it) do
// not belong to one outline.
constexpr double kLoopPlaneCosine = 0.5;

// A corner exactly on the plane has distance 0 and fails both tests, so a face that only touches
// the pick line is kept.
bool strictlyOneSide(const plane3d_t& plane, const vec3d_t& a, const vec3d_t& b, const vec3d_t& c) {
  const double da = plane.distance(a), db = plane.distance(b), dc = plane.distance(c);
  return (da > 0 && db > 0 && dc > 0) || (da < 0 && db < 0 && dc < 0);
}

// Exact comparison without tolerance: edges link up only where their end points hold equal
// coordinates.
bool samePoint(const vec3d_t& a, const vec3d_t& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Where the pick line meets the face's plane; the line's own point when it runs along it.
vec3d_t crossingPoint(const ray3d_t& line, const vec3d_t& r0, const vec3d_t& r1,
                      const vec3d_t& r2) {
  const plane3d_t face = plane3d_t::throughPoints(r0, r1, r2);
  const vec3d_t point = line.origin();
  const vec3d_t direction = line.dir();
  const double e = face.distance(point);
  const double f = face.a * direction.x + face.b * direction.y + face.c * direction.z;
  // Moving t along the direction changes the plane distance by t·f, so it reaches zero at t =
  // -e/f; with e = 6 and f = -2 that is 3. The guard keeps the quotient below 2^52 in size and
  // also refuses f = 0.
  if (std::fabs(f) > std::fabs(e) * 0x1p-52) return point + direction * (-e / f);
  return point;
}

}  // namespace

// Tests every face and leaves the choice among the hits to firstHit. Edge loops come from
// wireframeLines_, so none are found before updateWireframe has filled it.
std::unique_ptr<qvHitInfo> qvModel3D::pick(const vec3d_t& p0, const vec3d_t& p1, int flags) const {
  if ((flags & (pickTriangles | pickEdgeLoops)) == 0 || !geometry_) return nullptr;
  std::vector<std::unique_ptr<qvHitInfo>> hits;
  for (const meshFace_t& face : geometry_->mesh_.faces()) {
    std::vector<std::unique_ptr<qvHitInfo>> found = pickFace(face, p0, p1, flags);
    for (std::unique_ptr<qvHitInfo>& hit : found) hits.push_back(std::move(hit));
  }
  return firstHit(hits);
}

std::vector<std::unique_ptr<qvHitInfo>> qvModel3D::pickFace(const meshFace_t& face,
                                                            const vec3d_t& p0, const vec3d_t& p1,
                                                            int flags) const {
  std::vector<std::unique_ptr<qvHitInfo>> hits;
  const vec3d_t d = p1 - p0;
  // Perpendicular to d, as -d.y·d.x + d.x·d.y = 0. For d along z this vector is zero, hence the
  // second choice: d = (0, 0, -5) gives u = (0, 5, 0).
  vec3d_t u{-d.y, d.x, 0};
  if (u.maxAbsComponent() == 0) u = {0, -d.z, d.y};
  vec3d_t w;
  d.crossProduct(u, w);
  // Two planes that both contain the pick line; a face wholly on one side of either cannot meet
  // it, which drops such faces before the corner tests.
  const plane3d_t sideA = plane3d_t::throughPoints(p0, p0 + u, p1);
  const plane3d_t sideB = plane3d_t::throughPoints(p0, p0 + w, p1);

  const vec3d_t& r0 = *face.p0;
  const vec3d_t& r1 = *face.p1;
  const vec3d_t& r2 = *face.p2;
  if (strictlyOneSide(sideA, r0, r1, r2) || strictlyOneSide(sideB, r0, r1, r2)) return hits;
  const vec3d_t* r[3] = {&r0, &r1, &r2};
  // The plane through the line and one corner must not leave the other two corners on the same
  // side. Distances 2 and 3 multiply to 6 and reject the face; 2 and -3 give -6 and pass, as does
  // a zero.
  for (int i = 0; i < 3; ++i) {
    const plane3d_t through = plane3d_t::throughPoints(p0, p1, *r[i]);
    if (through.distance(*r[(i + 1) % 3]) * through.distance(*r[(i + 2) % 3]) > 0) return hits;
  }

  const ray3d_t line = ray3d_t::throughPoints(p0, p1);
  const vec3d_t h = crossingPoint(line, r0, r1, r2);
  const triangle3d_t triangle(r0, r1, r2, true);
  if ((flags & pickTriangles) != 0) {
    auto hit = std::make_unique<qvTriangleHitInfo>();
    hit->kind = pickTriangles;
    hit->entity = const_cast<qvModel3D*>(this);
    hit->triangle = triangle;
    hit->point = h;
    hit->rayParameter = parameterAlong(p0, d, h);
    hits.push_back(std::move(hit));
  }
  if ((flags & pickEdgeLoops) != 0) {
    for (int i = 0; i < 3; ++i) {
      if (!triangle.edgeNearRay(i, line, kEdgeTolerance)) continue;
      const vec3d_t& a = triangle.corner(i);
      const vec3d_t& b = triangle.corner((i + 1) % 3);
      std::vector<vec3d_t> loop = edgeLoop(a, b);
      if (!loop.empty()) {
        auto hit = std::make_unique<qvEdgeHitInfo>();
        hit->kind = pickEdgeLoops;
        hit->entity = const_cast<qvModel3D*>(this);
        hit->point = h;
        hit->edgeStart = a;
        hit->edgeEnd = b;
        hit->polyline = std::move(loop);
        hits.push_back(std::move(hit));
      }
      // Only the first near edge in corner order is tried, whether or not it yields a loop, so a
      // face adds at most one edge hit.
      break;
    }
  }
  return hits;
}

// Walks greedily from one end of the picked edge until it reaches the other, without backtracking.
// For edges AB, BC, CD, DA and picked edge AB the result is A, D, C, B; the first point is not
// repeated.
std::vector<vec3d_t> qvModel3D::edgeLoop(const vec3d_t& a, const vec3d_t& b) const {
  const std::vector<vec3d_t>& points = geometry_->wireframeLines_;
  const size_t count = points.size() & ~size_t(1);
  size_t picked = count;
  for (size_t k = 0; k < count; k += 2) {
    if ((samePoint(points[k], a) && samePoint(points[k + 1], b)) ||
        (samePoint(points[k], b) && samePoint(points[k + 1], a))) {
      picked = k;
      break;
    }
  }
  if (picked == count) return {};
  const vec3d_t s0 = points[picked];
  const vec3d_t s1 = points[picked + 1];

  std::vector<vec3d_t> loop{s0};
  auto inLoop = [&](const vec3d_t& p) {
    return std::any_of(loop.begin(), loop.end(), [&](const vec3d_t& q) { return samePoint(p, q); });
  };
  vec3d_t current = s0;
  size_t scan = 0;
  while (scan < count) {
    if (!samePoint(points[scan], current)) {
      ++scan;
      continue;
    }
    // End points are stored in pairs, so flipping the lowest bit gives the other end: 4 pairs with
    // 5, and 5 with 4.
    const vec3d_t& partner = points[scan ^ 1];
    if (samePoint(partner, s1)) {
      // With only s0 in the loop, this is the picked edge itself, which must not close the loop.
      if (loop.size() >= 2) {
        loop.push_back(s1);
        return loop;
      }
    } else if (!inLoop(partner)) {
      const size_t n = loop.size();
      bool turnsAway = false;
      if (n >= 2) {
        // s1 precedes s0 around the loop, so it stands in while only two points are held.
        const vec3d_t& q = n == 2 ? s1 : loop[n - 3];
        const triangle3d_t before(q, loop[n - 2], loop[n - 1], true);
        const triangle3d_t after(loop[n - 2], loop[n - 1], partner, true);
        // The absolute value ignores winding. Planes 30 degrees apart (0.87) continue, 90 degrees
        // (0) do not; the negated test also refuses NaN.
        turnsAway = !(std::fabs(before.unitNormal().dot(after.unitNormal())) >= kLoopPlaneCosine);
      }
      if (!turnsAway) {
        loop.push_back(partner);
        current = partner;
        // The next edge may lie anywhere in the list, so the scan restarts. No point enters twice,
        // which bounds the number of restarts.
        scan = 0;
        continue;
      }
    }
    ++scan;
  }
  return {};
}
