#pragma once
// A headless view on the shipped table (205 × 254 × 135 mm) with a recorder for GL, and cubes.

#include "glRecorder.h"
#include "model3d.h"
#include "modelsContainer.h"
#include "viewCore.h"

#include <vector>

namespace viewfix {

inline const vec3d_t kShippedTable{205, 254, 135};

inline triangle3d_t tri(const vec3d_t& a, const vec3d_t& b, const vec3d_t& c) {
  triangle3d_t t;
  t.set(a, b, c);
  return t;
}

// An axis-aligned box of twelve triangles, counter-clockwise seen from outside.
inline std::vector<triangle3d_t> boxTriangles(const vec3d_t& lo, const vec3d_t& size) {
  auto v = [&](int i, int j, int k) { return lo + vec3d_t{i * size.x, j * size.y, k * size.z}; };
  std::vector<triangle3d_t> out;
  auto quad = [&](vec3d_t a, vec3d_t b, vec3d_t c, vec3d_t d) {
    out.push_back(tri(a, b, c));
    out.push_back(tri(a, c, d));
  };
  quad(v(0, 0, 0), v(0, 1, 0), v(1, 1, 0), v(1, 0, 0));
  quad(v(0, 0, 1), v(1, 0, 1), v(1, 1, 1), v(0, 1, 1));
  quad(v(0, 0, 0), v(1, 0, 0), v(1, 0, 1), v(0, 0, 1));
  quad(v(0, 1, 0), v(0, 1, 1), v(1, 1, 1), v(1, 1, 0));
  quad(v(0, 0, 0), v(0, 0, 1), v(0, 1, 1), v(0, 1, 0));
  quad(v(1, 0, 0), v(1, 1, 0), v(1, 1, 1), v(1, 0, 1));
  return out;
}

inline qvModel3D boxModel(const vec3d_t& lo, const vec3d_t& size, double margin = 0) {
  qvModel3D m(boxTriangles(lo, size), margin);
  m.updateBounds();
  return m;
}

struct headlessView {
  qvtest::glRecorder gl;
  qvModelsContainer container;
  viewCore_t core{kShippedTable, container, gl};
  int redraws = 0;

  explicit headlessView(int width = 800, int height = 600) {
    core.setRedrawHook([this] { ++redraws; });
    core.resize(width, height);
  }
};

}  // namespace viewfix
