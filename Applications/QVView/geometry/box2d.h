#pragma once
// An axis-aligned 2D box held as corner sum and extent; all bytes 0xFF is the empty box.

#include "vec2d.h"

#include <cmath>
#include <cstring>

struct box2d_t {
  vec2d_t sum;     // min + max
  vec2d_t extent;  // max - min, never negative

  box2d_t() { makeEmpty(); }

  static box2d_t fromCorners(const vec2d_t& p, const vec2d_t& q) {
    box2d_t b;
    b.sum = {p.x + q.x, p.y + q.y};
    b.extent = {std::fabs(p.x - q.x), std::fabs(p.y - q.y)};
    return b;
  }

  // Emptiness is a byte pattern (four NaNs), never a floating-point comparison.
  void makeEmpty() { std::memset(static_cast<void*>(this), 0xFF, sizeof(*this)); }
  bool isEmpty() const {
    unsigned char empty[sizeof(box2d_t)];
    std::memset(empty, 0xFF, sizeof empty);
    return std::memcmp(this, empty, sizeof empty) == 0;
  }

  vec2d_t minCorner() const { return (sum - extent) / 2; }
  vec2d_t maxCorner() const { return (sum + extent) / 2; }

  box2d_t intersect(const box2d_t& o) const {
    box2d_t result;
    if (isEmpty() || o.isEmpty()) return result;
    const vec2d_t a = minCorner(), b = o.minCorner(), c = maxCorner(), d = o.maxCorner();
    const vec2d_t lo{std::fmax(a.x, b.x), std::fmax(a.y, b.y)};
    const vec2d_t hi{std::fmin(c.x, d.x), std::fmin(c.y, d.y)};
    if (hi.x - lo.x >= 0 && hi.y - lo.y >= 0) result = fromCorners(lo, hi);
    return result;
  }
};
static_assert(sizeof(box2d_t) == 4 * sizeof(double));
