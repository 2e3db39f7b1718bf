#pragma once
// Small placed models for the path builder's tests, as the triangles a container gives.

#include <cmath>
#include <numbers>
#include <vector>

#include "triangle3d.h"
#include "twoDsegm.h"
#include "vec3d.h"

namespace qvtest {

// The twelve triangles of an axis-aligned box.
inline std::vector<triangle3d_t> boxTriangles(const vec3d_t& lo, const vec3d_t& hi) {
  const vec3d_t c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                        {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                            {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  std::vector<triangle3d_t> triangles;
  for (const auto& f : faces) triangles.emplace_back(c[f[0]], c[f[1]], c[f[2]], true);
  return triangles;
}

// Three boxes stacked, each 1 mm high and centred on the one below: 30, 20 and 10 mm square,
// the lowest from (x, y, 0).
inline std::vector<triangle3d_t> steppedBoxes(double x, double y) {
  std::vector<triangle3d_t> triangles;
  for (int k = 0; k < 3; ++k) {
    const double inset = 5.0 * k;
    const auto box = boxTriangles({x + inset, y + inset, double(k)}, {x + 30 - inset, y + 30 - inset, k + 1.0});
    triangles.insert(triangles.end(), box.begin(), box.end());
  }
  return triangles;
}

// A tube standing on z = 0: the outer wall, the wall of the hole and the two rings, each
// turn cut into the given number of sectors.
inline std::vector<triangle3d_t> tubeTriangles(const vec3d_t& centre, double outer, double inner, double height,
                                               int sectors) {
  std::vector<triangle3d_t> triangles;
  const auto at = [&](double radius, int k, double z) {
    const double a = 2 * std::numbers::pi * k / sectors;
    return vec3d_t{centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), z};
  };
  for (int k = 0; k < sectors; ++k) {
    const vec3d_t o0 = at(outer, k, 0), o1 = at(outer, k + 1, 0), O0 = at(outer, k, height), O1 = at(outer, k + 1, height);
    const vec3d_t i0 = at(inner, k, 0), i1 = at(inner, k + 1, 0), I0 = at(inner, k, height), I1 = at(inner, k + 1, height);
    triangles.emplace_back(o0, o1, O1, true);
    triangles.emplace_back(o0, O1, O0, true);
    triangles.emplace_back(i1, i0, I0, true);
    triangles.emplace_back(i1, I0, I1, true);
    triangles.emplace_back(O0, O1, I1, true);
    triangles.emplace_back(O0, I1, I0, true);
    triangles.emplace_back(o1, o0, i0, true);
    triangles.emplace_back(o1, i0, i1, true);
  }
  return triangles;
}

inline void append(std::vector<triangle3d_t>& to, const std::vector<triangle3d_t>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// Points along a segment about step apart, both ends included: arcs as they sample
// themselves, lines (which sample to nothing) by interpolation.
inline std::vector<vec2d_t> pointsAlong(const twoDsegm_t& segment, double step) {
  if (!segment->isLine()) return segment.sample(step);
  const vec2d_t a = segment.begPoint(), b = segment.endPoint();
  const int n = 1 + static_cast<int>(segment->length() / step);
  std::vector<vec2d_t> points;
  for (int i = 0; i <= n; ++i) points.push_back(a + (b - a) * (double(i) / n));
  return points;
}

}  // namespace qvtest
