#pragma once
// Integer window points and the rectangle that the camera's fit measures boxes with.

#include <algorithm>
#include <climits>
#include <cmath>

// Truncation towards 0 into the int range: a value beyond it stops at its end, NaN gives 0.
inline int truncateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= double(INT_MAX)) return INT_MAX;
  if (v <= double(INT_MIN)) return INT_MIN;
  return int(v);
}

struct point2i_t {
  int x = 0;
  int y = 0;

  point2i_t scaled(int factor) const { return {x * factor, y * factor}; }
};

// Doubled centre and size, so that a rectangle of whole pixels needs no halves; all four -1 is
// the empty rectangle.
struct rect2i_t {
  int centreX2 = -1;
  int centreY2 = -1;
  int width = -1;
  int height = -1;

  void makeEmpty() { centreX2 = centreY2 = width = height = -1; }
  bool isEmpty() const { return centreX2 == -1 && centreY2 == -1 && width == -1 && height == -1; }

  static rect2i_t ofPoint(int x, int y) { return {2 * x, 2 * y, 0, 0}; }

  // The union; an empty operand yields the other.
  rect2i_t combine(const rect2i_t& o) const {
    if (isEmpty()) return o;
    if (o.isEmpty()) return *this;
    const int x0 = std::min(centreX2 - width, o.centreX2 - o.width);
    const int x1 = std::max(centreX2 + width, o.centreX2 + o.width);
    const int y0 = std::min(centreY2 - height, o.centreY2 - o.height);
    const int y1 = std::max(centreY2 + height, o.centreY2 + o.height);
    return {(x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2};
  }
};
