#pragma once
// A 3D vector of doubles: the point and direction type of every geometric computation.

#include "geoPoint2d.h"
#include "geometryConstants.h"
#include "vec2d.h"

#include <cmath>

struct vec3d_t {
  double x = 0;
  double y = 0;
  double z = 0;

  void add(const vec3d_t& o, vec3d_t& dst) const { dst = {x + o.x, y + o.y, z + o.z}; }
  void subtract(const vec3d_t& o, vec3d_t& dst) const { dst = {x - o.x, y - o.y, z - o.z}; }
  void divide(double s, vec3d_t& dst) const { dst = {x / s, y / s, z / s}; }
  void absolute(vec3d_t& dst) const { dst = {std::fabs(x), std::fabs(y), std::fabs(z)}; }
  void scale(double s, vec3d_t& dst) const { dst = {x * s, y * s, z * s}; }
  // Component by component.
  void multiply(const vec3d_t& o, vec3d_t& dst) const { dst = {x * o.x, y * o.y, z * o.z}; }
  bool equals(const vec3d_t& o) const { return x == o.x && y == o.y && z == o.z; }
  // The 2D point of the two other components: axis 0 gives (y, z), 1 gives (x, z), 2 (x, y).
  vec2d_t dropAxis(int axis) const {
    if (axis == 0) return {y, z};
    if (axis == 1) return {x, z};
    return {x, y};
  }
  void scaleInPlace(double s) {
    x *= s;
    y *= s;
    z *= s;
  }
  double lengthSquared() const { return x * x + y * y + z * z; }
  double dot(const vec3d_t& o) const { return x * o.x + y * o.y + z * o.z; }
  void crossProduct(const vec3d_t& o, vec3d_t& dst) const {
    double cx, cy, cz;
    cross(o, cx, cy, cz);
    dst = {cx, cy, cz};
  }
  void cross(const vec3d_t& o, double& cx, double& cy, double& cz) const {
    const double rx = y * o.z - z * o.y;
    const double ry = z * o.x - x * o.z;
    const double rz = x * o.y - y * o.x;
    cx = rx;
    cy = ry;
    cz = rz;
  }
  double maxAbsComponent() const {
    return std::fmax(std::fabs(x), std::fmax(std::fabs(y), std::fabs(z)));
  }

  // Dividing by the largest component first keeps tiny and huge vectors from under- or
  // overflowing; the zero vector stays zero.
  void normalize() {
    const double m = maxAbsComponent();
    if (m == 0) return;
    x /= m;
    y /= m;
    z /= m;
    const double len = std::sqrt(lengthSquared());
    x /= len;
    y /= len;
    z /= len;
  }

  qvGeoFpoint2d toPoint2d() const { return qvGeoFpoint2d::fromXY(x, y); }

  // Reads (x, y, z) as the line x·X + y·Y + z = 0: the larger of |x| and |y| becomes 1, or, for a
  // line at infinity, z becomes its sign.
  void normalizeLine2d() {
    const double m = std::fmax(std::fabs(x), std::fabs(y));
    if (std::fabs(z) >= m * largeCoordinate) {
      if (z > 0) z = 1;
      if (z < 0) z = -1;
      return;
    }
    x /= m;
    y /= m;
    z /= m;
  }
  // As normalizeLine2d, then (x, y) of unit length so that the line's value is a distance.
  void normalizeLine2dUnit() {
    normalizeLine2d();
    const double n = std::sqrt(x * x + y * y);
    if (n != 0) {
      x /= n;
      y /= n;
      z /= n;
    }
  }
  // The homogeneous line through two points: the cross product of (p, 1) and (q, 1).
  static vec3d_t lineThroughPoints2d(const vec2d_t& p, const vec2d_t& q) {
    vec3d_t line{p.y - q.y, q.x - p.x, p.x * q.y - q.x * p.y};
    line.normalizeLine2d();
    return line;
  }

  // Compares x, then y, then z; equal vectors are not less.
  static bool lexLess(const vec3d_t& p, const vec3d_t& q) {
    if (p.x != q.x) return p.x < q.x;
    if (p.y != q.y) return p.y < q.y;
    return p.z < q.z;
  }

  void negate() {
    x = -x;
    y = -y;
    z = -z;
  }
  vec3d_t half() const { return {x * 0.5, y * 0.5, z * 0.5}; }
  void addTwice(const vec3d_t& v) {
    x += 2 * v.x;
    y += 2 * v.y;
    z += 2 * v.z;
  }

  vec3d_t operator+(const vec3d_t& o) const { return {x + o.x, y + o.y, z + o.z}; }
  vec3d_t operator-(const vec3d_t& o) const { return {x - o.x, y - o.y, z - o.z}; }
  vec3d_t operator-() const { return {-x, -y, -z}; }
  vec3d_t operator*(double s) const { return {x * s, y * s, z * s}; }
  vec3d_t operator/(double s) const { return {x / s, y / s, z / s}; }
};
