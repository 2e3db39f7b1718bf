#pragma once
// Closed test solids for the Z slicer: a cube, and solids of revolution whose cross-section
// areas follow from their profile, so layers can be checked against them.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "model3d.h"
#include "triangle3d.h"
#include "twoDsegm.h"
#include "vec2d.h"
#include "vec3d.h"

namespace slicetest {

inline triangle3d_t tri(const vec3d_t& a, const vec3d_t& b, const vec3d_t& c) {
  triangle3d_t t;
  t.set(a, b, c);
  return t;
}

// A cube of twelve triangles, counter-clockwise seen from outside.
inline std::vector<triangle3d_t> cube(const vec3d_t& lo, double size) {
  auto v = [&](int i, int j, int k) { return lo + vec3d_t{i * size, j * size, k * size}; };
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

// A point of a profile in the (radius, height) half-plane.
struct profilePoint {
  double r;
  double z;
};

// The profile, a closed polygon running counter-clockwise in (r, z), turned about the z axis
// in n sectors; points on the axis close the solid there.
inline std::vector<triangle3d_t> revolve(const std::vector<profilePoint>& profile, int n) {
  const double pi = std::acos(-1.0);
  auto at = [&](const profilePoint& p, int i) {
    const double a = 2 * pi * (i % n) / n;
    return vec3d_t{p.r * std::cos(a), p.r * std::sin(a), p.z};
  };
  std::vector<triangle3d_t> out;
  for (size_t k = 0; k < profile.size(); ++k) {
    const profilePoint& p = profile[k];
    const profilePoint& q = profile[(k + 1) % profile.size()];
    if (p.r == 0 && q.r == 0) continue;
    for (int i = 0; i < n; ++i) {
      const vec3d_t a = at(p, i), b = at(q, i), c = at(q, i + 1), d = at(p, i + 1);
      if (q.r != 0) out.push_back(tri(a, c, b));
      if (p.r != 0) out.push_back(tri(a, d, c));
    }
  }
  return out;
}

// Area of the revolved solid's cross-section at height z. A profile point at the plane's
// height counts as lying above it: the plane passes just below.
inline double revolvedArea(const std::vector<profilePoint>& profile, int n, double z) {
  const double pi = std::acos(-1.0);
  const double near = 1e-9;
  double sum = 0;
  for (size_t k = 0; k < profile.size(); ++k) {
    const profilePoint& p = profile[k];
    const profilePoint& q = profile[(k + 1) % profile.size()];
    const bool pAbove = p.z >= z - near, qAbove = q.z >= z - near;
    if (pAbove == qAbove) continue;
    const double f = std::clamp((z - p.z) / (q.z - p.z), 0.0, 1.0);
    const double r = p.r + f * (q.r - p.r);
    // A profile edge going up is on the solid's outer side of the region it bounds.
    sum += (q.z > p.z ? 1 : -1) * r * r;
  }
  return 0.5 * n * std::sin(2 * pi / n) * std::fabs(sum);
}

// A sphere of radius R resting on z = 0, with a ring of vertices at every given height.
inline std::vector<profilePoint> sphereProfile(double R, const std::vector<double>& ringHeights) {
  std::vector<profilePoint> profile{{0, 0}};
  for (double z : ringHeights) profile.push_back({std::sqrt(std::max(0.0, z * (2 * R - z))), z});
  profile.push_back({0, 2 * R});
  return profile;
}

// A torus of tube radius a about a circle of radius R, resting on z = 0; m points round the tube.
inline std::vector<profilePoint> torusProfile(double R, double a, int m) {
  const double pi = std::acos(-1.0);
  std::vector<profilePoint> profile;
  for (int k = 0; k < m; ++k) {
    const double t = -pi / 2 + 2 * pi * k / m;
    profile.push_back({R + a * std::cos(t), a + a * std::sin(t)});
  }
  return profile;
}

inline std::unique_ptr<qvModel3D> makeModel(const std::vector<triangle3d_t>& triangles) {
  auto model = std::make_unique<qvModel3D>(triangles, 0.0);
  model->updateBounds();
  return model;
}

// The signed area that closed loops of these segments bound (twice the shoelace sum halved).
inline double signedArea(const std::vector<twoDsegm_t>& segments) {
  double sum = 0;
  for (const twoDsegm_t& s : segments) {
    const vec2d_t a = s.begPoint(), b = s.endPoint();
    sum += a.x * b.y - b.x * a.y;
  }
  return sum / 2;
}

// The outline a raster trace gives of a disc: the corners round the pixels whose centres lie
// within radius pixels of origin, collinear sides joined, going round once (the first corner
// again at the end); pixel: the side of a pixel.
inline std::vector<vec2d_t> discStaircase(int radius, double pixel, const vec2d_t& origin) {
  std::vector<int> top(size_t(2 * radius));
  for (int i = 0; i < 2 * radius; ++i) {
    const double x = i + 0.5 - radius;
    top[size_t(i)] = int(std::floor(std::sqrt(double(radius) * radius - x * x) - 0.5)) + 1;
  }
  std::vector<vec2d_t> corners;
  const auto corner = [&](int x, int y) {
    const vec2d_t p{origin.x + pixel * x, origin.y + pixel * y};
    const std::size_t n = corners.size();
    // A corner on the line of the two before it only lengthens that side.
    if (n >= 2 && ((corners[n - 2].x == corners[n - 1].x && corners[n - 1].x == p.x) ||
                   (corners[n - 2].y == corners[n - 1].y && corners[n - 1].y == p.y)))
      corners.back() = p;
    else
      corners.push_back(p);
  };
  // The upper side left to right, the lower right to left.
  for (int i = 0; i < 2 * radius; ++i) {
    corner(i - radius, top[size_t(i)]);
    corner(i + 1 - radius, top[size_t(i)]);
  }
  for (int i = 2 * radius - 1; i >= 0; --i) {
    corner(i + 1 - radius, -top[size_t(i)]);
    corner(i - radius, -top[size_t(i)]);
  }
  corner(-radius, top[0]);
  return corners;
}

}  // namespace slicetest
