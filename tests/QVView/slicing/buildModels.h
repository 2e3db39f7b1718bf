#pragma once
// Small placed models for the path builder's tests, as the triangles a container gives.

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
