/*
 * Draws a box between two opposite corners in immediate mode: it sorts the corners, lists six
 * faces from them and sends each as one normal and four vertices.
 */
#include "solidBox.h"

#include "glInterface.h"

#include <algorithm>

void drawSolidBox(const vec3d_t& a, const vec3d_t& b) {
  // Sorting each axis separately lets the corners come in any order: (5, 0, 2) and (1, 3, 0) give
  // lo (1, 0, 0) and hi (5, 3, 2). Unsorted, the fixed normals would point inwards.
  const vec3d_t lo{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
  const vec3d_t hi{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
  struct face {
    vec3d_t normal;
    vec3d_t corners[4];
  };
  const face faces[6] = {
      {{0, -1, 0}, {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}}},
      {{0, 1, 0}, {{lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}}},
      {{-1, 0, 0}, {{lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}}},
      {{1, 0, 0}, {{hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}}},
      {{0, 0, 1}, {{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}}},
      {{0, 0, -1}, {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}}},
  };
  qvgl::glInterface_t& gl = qvgl::current();
  gl.begin(qvgl::QUADS);
  for (const face& f : faces) {
    gl.normal3d(f.normal.x, f.normal.y, f.normal.z);
    for (const vec3d_t& c : f.corners) gl.vertex3d(c.x, c.y, c.z);
  }
  gl.end();
}
