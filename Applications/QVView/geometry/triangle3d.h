#pragma once
// A triangle of three 3D vertices, counter-clockwise seen from outside.

#include "matrix4d.h"
#include "plane3d.h"
#include "vec3d.h"

#include <cmath>

struct triangle3d_t {
  vec3d_t p0;
  vec3d_t p1;
  vec3d_t p2;

  triangle3d_t() = default;
  triangle3d_t(const vec3d_t& a, const vec3d_t& b, const vec3d_t& c, bool keepOrder)
      : p0(a), p1(b), p2(c) {
    if (!keepOrder) reorderVertices();
  }

  void set(const vec3d_t& a, const vec3d_t& b, const vec3d_t& c) {
    p0 = a;
    p1 = b;
    p2 = c;
  }

  // Rotates the order (keeping the orientation) so that p1 is the vertex whose z lies between the
  // other two.
  void reorderVertices() {
    const bool highest = p1.z > p0.z && p1.z > p2.z;
    const bool lowest = p1.z < p0.z && p1.z < p2.z;
    if (!highest && !lowest) return;
    const bool middleIsP0 = highest ? p0.z > p2.z : p0.z < p2.z;
    const triangle3d_t old = *this;
    if (middleIsP0)
      set(old.p2, old.p0, old.p1);
    else
      set(old.p1, old.p2, old.p0);
  }

  void transform(const matrix4d_t& m) {
    p0 = m.transformPoint(p0);
    p1 = m.transformPoint(p1);
    p2 = m.transformPoint(p2);
  }

  // Outward for counter-clockwise vertices, twice the area long; not normalised.
  vec3d_t normal() const {
    vec3d_t n;
    (p2 - p1).crossProduct(p0 - p1, n);
    return n;
  }
  vec3d_t fourthCorner() const { return p0 + p2 - p1; }
  // Moves p1 so that fourthCorner() becomes the point.
  void setFourthCorner(const vec3d_t& point) { p1 = p0 + p2 - point; }

  // normal() of unit length; the zero vector for a degenerate triangle.
  vec3d_t unitNormal() const {
    vec3d_t n = normal();
    n.normalize();
    return n;
  }

  const vec3d_t& corner(int i) const { return i == 0 ? p0 : (i == 1 ? p1 : p2); }

  // Whether the edge from corner i to corner i + 1 passes within the tolerance of the ray's line,
  // its nearest point lying no further than the tolerance beyond either end; the distance of
  // the two lines goes to `distance` when the nearest point is within those ends.
  bool edgeNearRay(int i, const ray3d_t& ray, double tolerance, double* distance = nullptr) const {
    const vec3d_t& a = corner(i);
    vec3d_t along = corner((i + 1) % 3) - a;
    const double length = std::sqrt(along.lengthSquared());
    along.normalize();
    vec3d_t onEdge;
    vec3d_t onRay;
    closestPointsOfLines(a, along, ray.origin(), ray.dir(), onEdge, onRay);
    const double c = (onEdge - a).dot(along);
    if (!(-tolerance < c && c < length + tolerance)) return false;
    const double gap = std::sqrt((onEdge - onRay).lengthSquared());
    if (distance != nullptr) *distance = gap;
    return gap < tolerance;
  }
};

// A triangle of single-precision corners, as binary STL files hold them: half the room of a
// triangle3d_t, for the large arrays of a read. Its corners are the same points in doubles.
struct floatTriangle_t {
  float c[9];
  vec3d_t corner(int i) const { return {c[3 * i], c[3 * i + 1], c[3 * i + 2]}; }
};
