#pragma once
// Planes a x + b y + c z + d = 0 and the picking rays that meet them.

#include "geometryConstants.h"
#include "vec3d.h"

#include <cmath>

struct plane3d_t {
  double a = 0;
  double b = 0;
  double c = 0;
  double d = 0;

  // Normalised so that distance() is the signed distance; a plane at infinity keeps its normal and
  // gets d = ±1; collinear points give (0, 0, 0, 0) up to rounding.
  static plane3d_t throughPoints(const vec3d_t& p, const vec3d_t& q, const vec3d_t& r) {
    plane3d_t pl;
    pl.a = p.y * (q.z - r.z) + q.y * (r.z - p.z) + r.y * (p.z - q.z);
    pl.b = p.z * (q.x - r.x) + q.z * (r.x - p.x) + r.z * (p.x - q.x);
    pl.c = p.x * (q.y - r.y) + q.x * (r.y - p.y) + r.x * (p.y - q.y);
    pl.d = -(p.x * (q.y * r.z - q.z * r.y) + q.x * (r.y * p.z - r.z * p.y) +
             r.x * (p.y * q.z - p.z * q.y));
    const double m = std::fmax(std::fabs(pl.a), std::fmax(std::fabs(pl.b), std::fabs(pl.c)));
    if (std::fabs(pl.d) >= m * largeCoordinate) {
      if (pl.d > 0) pl.d = 1;
      if (pl.d < 0) pl.d = -1;
    } else {
      pl.a /= m;
      pl.b /= m;
      pl.c /= m;
      pl.d /= m;
    }
    const double n = std::sqrt(pl.a * pl.a + pl.b * pl.b + pl.c * pl.c);
    if (n != 0) {
      pl.a /= n;
      pl.b /= n;
      pl.c /= n;
      pl.d /= n;
    }
    return pl;
  }

  double distance(const vec3d_t& p) const { return a * p.x + b * p.y + c * p.z + d; }

  // Scales the coefficients so that (a, b, c) is a unit vector; a plane at infinity keeps its
  // normal and gets d = ±1.
  void normalize() {
    const double m = std::fmax(std::fabs(a), std::fmax(std::fabs(b), std::fabs(c)));
    if (std::fabs(d) >= m * largeCoordinate) {
      if (d > 0) d = 1;
      if (d < 0) d = -1;
    } else {
      a /= m;
      b /= m;
      c /= m;
      d /= m;
    }
    const double n = std::sqrt(a * a + b * b + c * c);
    if (n != 0) {
      a /= n;
      b /= n;
      c /= n;
      d /= n;
    }
  }
};

// A line of picking as two homogeneous columns: a point (w = 1) and a direction (w = 0).
struct ray3d_t {
  double point[4] = {0, 0, 0, 1};
  double direction[4] = {0, 0, 0, 0};

  vec3d_t origin() const { return {point[0], point[1], point[2]}; }
  vec3d_t dir() const { return {direction[0], direction[1], direction[2]}; }

  static ray3d_t fromPoints(const vec3d_t& p, const vec3d_t& q) {
    return ray3d_t{{p.x, p.y, p.z, 1}, {q.x - p.x, q.y - p.y, q.z - p.z, 0}};
  }
  static ray3d_t throughPoints(const vec3d_t& p, const vec3d_t& q) {
    ray3d_t r = fromPoints(p, q);
    r.normalize();
    return r;
  }

  // Canonical form: unit direction and the point of the line nearest the origin, whichever
  // column came in as the point.
  void normalize() {
    double* P = point;
    double* D = direction;
    if (std::fabs(D[3]) > std::fabs(P[3])) {
      for (int i = 0; i < 4; ++i) {
        const double t = P[i];
        P[i] = D[i];
        D[i] = t;
      }
    }
    const double pw = P[3];
    for (int i = 0; i < 4; ++i) P[i] /= pw;
    const double dw = D[3];
    for (int i = 0; i < 4; ++i) D[i] -= dw * P[i];
    double m = 0;
    for (int i = 0; i < 4; ++i) m = std::fmax(m, std::fabs(D[i]));
    if (m != 0) {
      for (int i = 0; i < 4; ++i) D[i] /= m;
      const double n = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2] + D[3] * D[3]);
      for (int i = 0; i < 4; ++i) D[i] /= n;
    }
    const double t = D[0] * P[0] + D[1] * P[1] + D[2] * P[2];
    for (int i = 0; i < 3; ++i) P[i] -= t * D[i];
  }

  // On a normalised ray: t = direction · point, and the point of the ray at t.
  vec3d_t project(const vec3d_t& p, double& t) const {
    t = direction[0] * p.x + direction[1] * p.y + direction[2] * p.z;
    return {point[0] + t * direction[0], point[1] + t * direction[1], point[2] + t * direction[2]};
  }

  // A ray parallel to the plane, or starting on it, yields its own point.
  vec3d_t intersectPlane(const plane3d_t& pl) const {
    const double h = pl.a * point[0] + pl.b * point[1] + pl.c * point[2] + pl.d;
    const double g = pl.a * direction[0] + pl.b * direction[1] + pl.c * direction[2];
    const double t = std::fabs(h * 0x1p-52) >= std::fabs(g) ? 0 : -h / g;
    return {point[0] + t * direction[0], point[1] + t * direction[1], point[2] + t * direction[2]};
  }
};

// The points of two lines p + s·u and q + t·v that lie nearest each other. Lines nearly
// parallel (for unit directions: within about 8.4 degrees) each take the projection of the other
// line's point instead; a direction too short to project on leaves its line's point.
inline void closestPointsOfLines(const vec3d_t& p, const vec3d_t& u, const vec3d_t& q,
                                 const vec3d_t& v, vec3d_t& onFirst, vec3d_t& onSecond) {
  constexpr double kParallelLimit = 0.021484375;
  const vec3d_t w = p - q;
  const double a = u.dot(u), b = u.dot(v), c = v.dot(v), d = u.dot(w), e = v.dot(w);
  const double det = a * c - b * b;
  double s;
  double t;
  if (std::fabs(det) > kParallelLimit) {
    s = (b * e - c * d) / det;
    t = (a * e - b * d) / det;
  } else {
    s = a > 0.5 ? -d / a : 0;
    t = c > 0.5 ? e / c : 0;
  }
  onFirst = p + u * s;
  onSecond = q + v * t;
}

inline void closestPointsOfLines(const ray3d_t& a, const ray3d_t& b, vec3d_t& onA, vec3d_t& onB) {
  closestPointsOfLines(a.origin(), a.dir(), b.origin(), b.dir(), onA, onB);
}
