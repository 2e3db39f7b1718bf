#pragma once
// An axis-aligned 3D box held as corner sum and extent; all bytes 0xFF is the empty box.

#include "vec3d.h"

#include <cmath>
#include <cstring>

struct box3d_t {
  vec3d_t sum;     // min + max, twice the centre
  vec3d_t extent;  // max - min, never negative

  box3d_t() { makeEmpty(); }

  static box3d_t fromCorners(const vec3d_t& p, const vec3d_t& q) {
    box3d_t b;
    b.sum = {p.x + q.x, p.y + q.y, p.z + q.z};
    b.extent = {std::fabs(p.x - q.x), std::fabs(p.y - q.y), std::fabs(p.z - q.z)};
    return b;
  }

  // Emptiness is a byte pattern (six NaNs), never a floating-point comparison.
  void makeEmpty() { std::memset(static_cast<void*>(this), 0xFF, sizeof(*this)); }
  bool isEmpty() const {
    unsigned char empty[sizeof(box3d_t)];
    std::memset(empty, 0xFF, sizeof empty);
    return std::memcmp(this, empty, sizeof empty) == 0;
  }

  vec3d_t minCorner() const { return (sum - extent) / 2; }
  vec3d_t maxCorner() const { return (sum + extent) / 2; }
  vec3d_t size() const { return isEmpty() ? vec3d_t{} : extent; }

  box3d_t intersect(const box3d_t& o) const {
    box3d_t result;
    if (isEmpty() || o.isEmpty()) return result;
    const vec3d_t a = minCorner(), b = o.minCorner(), c = maxCorner(), d = o.maxCorner();
    const vec3d_t lo{std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
    const vec3d_t hi{std::fmin(c.x, d.x), std::fmin(c.y, d.y), std::fmin(c.z, d.z)};
    if (hi.x - lo.x >= 0 && hi.y - lo.y >= 0 && hi.z - lo.z >= 0) result = fromCorners(lo, hi);
    return result;
  }
};
static_assert(sizeof(box3d_t) == 6 * sizeof(double));
