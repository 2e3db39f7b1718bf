#pragma once
// Upright prisms over a footprint outline, as placement sees models: a box, a many-sided
// cylinder, a right triangle.

#include "model3d.h"
#include "modelsContainer.h"

#include <cmath>
#include <vector>

namespace placefix {

// A prism over a counter-clockwise outline, from z = 0 to the height, closed by fans.
inline qvModel3D prismModel(const std::vector<vec3d_t>& outline, double height, double margin = 0) {
  std::vector<triangle3d_t> t;
  auto add = [&](const vec3d_t& a, const vec3d_t& b, const vec3d_t& c) {
    triangle3d_t tri;
    tri.set(a, b, c);
    t.push_back(tri);
  };
  const size_t n = outline.size();
  const vec3d_t up{0, 0, height};
  for (size_t i = 0; i < n; ++i) {
    const vec3d_t& a = outline[i];
    const vec3d_t& b = outline[(i + 1) % n];
    add(a, b, b + up);
    add(a, b + up, a + up);
    if (i > 0 && i + 1 < n) {
      add(outline[0] + up, a + up, b + up);
      add(outline[0], b, a);
    }
  }
  qvModel3D m(std::move(t), margin);
  m.updateBounds();
  return m;
}

inline std::vector<vec3d_t> circleOutline(int sides, double radius, const vec3d_t& centre) {
  std::vector<vec3d_t> out;
  const double pi = std::atan2(0, -1);
  for (int i = 0; i < sides; ++i) {
    const double a = 2 * pi * i / sides;
    out.push_back(centre + vec3d_t{radius * std::cos(a), radius * std::sin(a), 0});
  }
  return out;
}

inline std::vector<vec3d_t> rectOutline(const vec3d_t& lo, double w, double h) {
  return {lo, lo + vec3d_t{w, 0, 0}, lo + vec3d_t{w, h, 0}, lo + vec3d_t{0, h, 0}};
}

// Right angle at the first corner, legs along +x and +y (or, flipped, at the far corner).
inline std::vector<vec3d_t> triangleOutline(const vec3d_t& lo, double leg, bool flipped) {
  if (!flipped) return {lo, lo + vec3d_t{leg, 0, 0}, lo + vec3d_t{0, leg, 0}};
  return {lo + vec3d_t{leg, 0, 0}, lo + vec3d_t{leg, leg, 0}, lo + vec3d_t{0, leg, 0}};
}

// A container of one model, stamped with a margin as the document stamps its containers.
inline qvModelsContainer containerOf(const qvModel3D& m, double margin) {
  qvModelsContainer c;
  c.addModel(m);
  c.setMarginAll(margin);
  return c;
}

}  // namespace placefix
