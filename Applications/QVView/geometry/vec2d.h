#pragma once
// A 2D vector of doubles, used by the slicer, the path builder and the path segments.

#include <cmath>
#include <cstdint>

// Pixel-like integer point made from a vector by truncation.
struct intPoint2d_t {
  int32_t x = 0;
  int32_t y = 0;
};

struct vec2d_t {
  double x = 0;
  double y = 0;

  void add(const vec2d_t& o, vec2d_t& dst) const { dst = {x + o.x, y + o.y}; }
  void subtract(const vec2d_t& o, vec2d_t& dst) const { dst = {x - o.x, y - o.y}; }
  void scale(double s, vec2d_t& dst) const { dst = {x * s, y * s}; }
  void divide(double s, vec2d_t& dst) const { dst = {x / s, y / s}; }
  void absolute(vec2d_t& dst) const { dst = {std::fabs(x), std::fabs(y)}; }
  double lengthSquared() const { return x * x + y * y; }
  bool equals(const vec2d_t& o) const { return x == o.x && y == o.y; }

  // Dividing by the larger component first keeps tiny and huge vectors from under- or overflowing.
  void normalize() {
    const double m = std::fmax(std::fabs(x), std::fabs(y));
    if (m == 0) return;
    x /= m;
    y /= m;
    const double len = std::sqrt(x * x + y * y);
    x /= len;
    y /= len;
  }

  // A coordinate outside the 32-bit range (or NaN) gives INT32_MIN, as the x86 truncating
  // conversion does, instead of undefined behaviour.
  intPoint2d_t toIntPoint() const { return {truncate(x), truncate(y)}; }

  vec2d_t operator+(const vec2d_t& o) const { return {x + o.x, y + o.y}; }
  vec2d_t operator-(const vec2d_t& o) const { return {x - o.x, y - o.y}; }
  vec2d_t operator-() const { return {-x, -y}; }
  vec2d_t operator*(double s) const { return {x * s, y * s}; }
  vec2d_t operator/(double s) const { return {x / s, y / s}; }

 private:
  static int32_t truncate(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(v);
  }
};
