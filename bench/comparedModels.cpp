#include "comparedModels.h"

#include <cmath>
#include <numbers>

#include "../tests/QVView/slicing/buildModels.h"
#include "../tests/QVView/slicing/sliceShapes.h"

namespace {

// An ellipsoid of the semi-axes about the centre: a UV sphere of 2 × sectors × (rings − 1)
// triangles.
std::vector<triangle3d_t> ellipsoid(const vec3d_t& centre, const vec3d_t& semiAxes, int sectors, int rings) {
  std::vector<double> heights;
  for (int k = 1; k < rings; ++k) heights.push_back(1 - std::cos(std::numbers::pi * k / rings));
  std::vector<triangle3d_t> t;
  const auto place = [&](const vec3d_t& p) {
    return vec3d_t{centre.x + semiAxes.x * p.x, centre.y + semiAxes.y * p.y, centre.z + semiAxes.z * (p.z - 1)};
  };
  for (const triangle3d_t& f : slicetest::revolve(slicetest::sphereProfile(1.0, heights), sectors))
    t.emplace_back(place(f.p0), place(f.p1), place(f.p2), true);
  return t;
}

// A standing figure of 188,416 triangles and 33.7 mm, 26 × 10 mm across: legs, a body, arms
// and a head, each a smooth closed shell clear of the others.
std::vector<triangle3d_t> figure() {
  const double x = 60, y = 60;
  std::vector<triangle3d_t> t;
  for (double side : {-4.0, 4.0}) {
    qvtest::append(t, ellipsoid({x + side, y, 6}, {3, 3, 6}, 128, 65));
    qvtest::append(t, ellipsoid({x + 2.75 * side, y, 19.5}, {2, 2, 6}, 128, 49));
  }
  qvtest::append(t, ellipsoid({x, y, 19.3}, {8, 5, 7}, 256, 129));
  qvtest::append(t, ellipsoid({x, y, 30.15}, {3.55, 3.55, 3.55}, 256, 129));
  return t;
}

}  // namespace

const std::vector<triangle3d_t>& comparedModel(int which) {
  static std::vector<triangle3d_t> models[4];
  if (models[which].empty()) {
    if (which == 0) models[0] = qvtest::boxTriangles({0, 0, 0}, {20, 20, 3});
    // 10 mm across and high, a 2 mm hole through it, 128 facets: 1,024 triangles.
    if (which == 1) models[1] = qvtest::tubeTriangles({20, 20, 0}, 5, 1, 10, 128);
    // 80 mm across, 512 sectors and 256 rings: 262,144 triangles.
    if (which == 2) models[2] = ellipsoid({60, 60, 40}, {40, 40, 40}, 512, 257);
    if (which == 3) models[3] = figure();
  }
  return models[which];
}

const char* comparedModelName(int which) {
  static const char* const names[4] = {"box", "tube", "sphere", "figure"};
  return names[which];
}
