#pragma once
// Where the path builder's pixels lie on the table: pixel size and the table point of
// pixel (0, 0).

#include "vec2d.h"

struct pixelFrame_t {
  double pixel = 0.1;  // mm
  vec2d_t origin;      // mm

  // Pixel coordinates, still fractional: truncation gives the pixel.
  vec2d_t toPixels(const vec2d_t& mm) const { return (mm - origin) / pixel + vec2d_t{0.5, 0.5}; }
  intPoint2d_t toPixel(const vec2d_t& mm) const { return toPixels(mm).toIntPoint(); }
  vec2d_t toMillimetres(const vec2d_t& pixels) const { return pixels * pixel + origin; }
};
