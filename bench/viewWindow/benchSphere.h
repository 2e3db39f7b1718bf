/*
 * Walks the rings from the +z pole to the −z pole and returns the surface as separate triangles
 * with no shared vertex table.
 */
#pragma once
// The test model of the view's benchmarks: a sphere built ring by ring.

#include <cmath>
#include <vector>

#include "triangle3d.h"

// (2 × rings − 2) × segments triangles.
inline std::vector<triangle3d_t> benchSphereTriangles(const vec3d_t& centre, double radius,
                                                      int rings, int segments) {
  auto point = [&](int r, int s) {
    // The modulo gives the last column the angle of column 0, so the seam's corners match bit for
    // bit.
    const double theta = M_PI * r / rings, phi = 2 * M_PI * (s % segments) / segments;
    return centre + vec3d_t{radius * std::sin(theta) * std::cos(phi),
                            radius * std::sin(theta) * std::sin(phi), radius * std::cos(theta)};
  };
  std::vector<triangle3d_t> out;
  out.reserve(size_t(2 * rings - 2) * size_t(segments));
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      triangle3d_t t;
      // Ring 0 starts and the last ring ends at a pole, where one triangle of the square would
      // have no area, so it is left out.
      if (r != rings - 1) {
        t.set(point(r, s), point(r + 1, s), point(r + 1, s + 1));
        out.push_back(t);
      }
      if (r != 0) {
        t.set(point(r, s), point(r + 1, s + 1), point(r, s + 1));
        out.push_back(t);
      }
    }
  return out;
}
