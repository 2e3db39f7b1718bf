#pragma once
// The integer line walks of the path builder's rasters.

#include <cstdint>
#include <cstdlib>

// Longer walks are refused: no raster is that large, and a coordinate that was not a number
// (truncated to INT32_MIN) would otherwise walk for billions of steps.
inline constexpr int64_t maxLineWalkSteps = int64_t(1) << 24;

// Visits the pixels of the line from (x0, y0) to (x1, y1), stepping along the longer axis
// with an error accumulator that starts at half the longer extent (one less when x runs
// backwards over an even extent, so that a line and its reverse cover the same pixels).
// fourConnected: a step of the shorter axis visits a pixel of its own, so consecutive
// pixels always share a side; otherwise such a step is diagonal. The end is visited once
// more at the end. False, with nothing visited, for a walk longer than maxLineWalkSteps.
template <class Visit>
bool walkIntegerLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool fourConnected, Visit&& visit) {
  const int64_t dx = std::llabs(x1 - x0);
  const int64_t dy = std::llabs(y1 - y0);
  const int64_t sx = (x1 > x0) - (x1 < x0);
  const int64_t sy = (y1 > y0) - (y1 < y0);
  const bool alongX = dx >= dy;
  const int64_t n = alongX ? dx : dy;
  if (n > maxLineWalkSteps) return false;
  const int64_t minor = alongX ? dy : dx;
  int64_t e = n / 2;
  if (sx == -1 && n % 2 == 0) --e;
  int64_t x = x0, y = y0;
  visit(x, y);
  for (int64_t i = 0; i < n; ++i) {
    (alongX ? x : y) += alongX ? sx : sy;
    e += minor;
    if (e >= n) {
      if (fourConnected) visit(x, y);
      (alongX ? y : x) += alongX ? sy : sx;
      e -= n;
    }
    visit(x, y);
  }
  visit(x1, y1);
  return true;
}
