#include "coveringTriangles.h"

#include <algorithm>
#include <cmath>

namespace {

// Far more than our transform and the renderer's snapping to 1/256 pixel can differ by.
constexpr double kMargin = 1.0 / 32;
// A triangle spanning more centres than this is left to OpenGL without a closer look.
constexpr int kCentresLookedAt = 4;
// Farther from the window than any real view reaches; within int's range.
constexpr double kFar = 1e7;

// floor and ceil of a value well inside int's range, without the library call.
int floorOf(double v) {
  const int i = int(v);
  return i - (v < i ? 1 : 0);
}
int ceilOf(double v) {
  const int i = int(v);
  return i + (v > i ? 1 : 0);
}

// A vertex in the window, with the pixel centres (k + 0.5) within the margin of it on each axis:
// a triangle's centres to look at lie between its vertices' first and last ones.
struct windowPoint_t {
  double x, y;
  int firstX, lastX, firstY, lastY;
  bool placed;  // in front of the eye and not far off: its window position can be trusted
};

windowPoint_t placedPoint(double x, double y) {
  windowPoint_t p{x, y, 0, 0, 0, 0, false};
  if (!(x > -kFar && x < kFar && y > -kFar && y < kFar)) return p;
  p.firstX = ceilOf(x - kMargin - 0.5);
  p.lastX = floorOf(x + kMargin - 0.5);
  p.firstY = ceilOf(y - kMargin - 0.5);
  p.lastY = floorOf(y + kMargin - 0.5);
  p.placed = true;
  return p;
}

// Whether a centre in the given ranges lies inside the triangle or within the margin of it.
bool holdsACentre(const windowPoint_t* v[3], int firstX, int lastX, int firstY, int lastY) {
  double ex[3], ey[3], slack[3];
  for (int i = 0; i < 3; ++i) {
    const windowPoint_t& to = *v[i == 2 ? 0 : i + 1];
    ex[i] = to.x - v[i]->x;
    ey[i] = to.y - v[i]->y;
    slack[i] = kMargin * std::sqrt(ex[i] * ex[i] + ey[i] * ey[i]);
  }
  for (int row = firstY; row <= lastY; ++row) {
    for (int column = firstX; column <= lastX; ++column) {
      const double cx = column + 0.5, cy = row + 0.5;
      // In either orientation: a sliver's own orientation is not to be trusted.
      bool left = true, right = true;
      for (int i = 0; i < 3; ++i) {
        const double side = ex[i] * (cy - v[i]->y) - ey[i] * (cx - v[i]->x);
        left = left && side >= -slack[i];
        right = right && side <= slack[i];
      }
      if (left || right) return true;
    }
  }
  return false;
}

// Whether the triangle of three placed points may cover a pixel centre of the viewport.
bool mayCover(const windowPoint_t* v[3], const int viewport[4]) {
  const int firstX = std::max(std::min({v[0]->firstX, v[1]->firstX, v[2]->firstX}), viewport[0]);
  const int lastX = std::min(std::max({v[0]->lastX, v[1]->lastX, v[2]->lastX}),
                             viewport[0] + viewport[2] - 1);
  if (firstX > lastX) return false;
  const int firstY = std::max(std::min({v[0]->firstY, v[1]->firstY, v[2]->firstY}), viewport[1]);
  const int lastY = std::min(std::max({v[0]->lastY, v[1]->lastY, v[2]->lastY}),
                             viewport[1] + viewport[3] - 1);
  if (firstY > lastY) return false;
  if ((lastX - firstX + 1) * (lastY - firstY + 1) > kCentresLookedAt) return true;
  return holdsACentre(v, firstX, lastX, firstY, lastY);
}

}  // namespace

bool mayCoverPixelCentre(const double x[3], const double y[3], const int viewport[4]) {
  const windowPoint_t points[3] = {placedPoint(x[0], y[0]), placedPoint(x[1], y[1]),
                                   placedPoint(x[2], y[2])};
  if (!points[0].placed || !points[1].placed || !points[2].placed) return true;
  const windowPoint_t* v[3] = {&points[0], &points[1], &points[2]};
  return mayCover(v, viewport);
}

coveredBox_t appendCoveringTriangles(const float* positions, const int* firsts, const int* counts,
                                     int drawCount, const windowProjection_t& projection,
                                     std::vector<uint32_t>& indices) {
  const double* m = projection.modelToClip;
  const int* vp = projection.viewport;
  thread_local std::vector<windowPoint_t> points;
  coveredBox_t box;
  for (int s = 0; s < drawCount; ++s) {
    const int first = firsts[s];
    const int count = counts[s];
    if (count < 3) continue;
    points.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
      const float* p = positions + 3 * size_t(first + i);
      const double px = p[0], py = p[1], pz = p[2];
      const double cx = m[0] * px + m[4] * py + m[8] * pz + m[12];
      const double cy = m[1] * px + m[5] * py + m[9] * pz + m[13];
      const double cw = m[3] * px + m[7] * py + m[11] * pz + m[15];
      // Behind the eye or on its plane the window position means nothing: never placed.
      const double half = cw > 1e-9 ? 0.5 / cw : NAN;
      points[size_t(i)] =
          placedPoint(vp[0] + (cx * half + 0.5) * vp[2], vp[1] + (cy * half + 0.5) * vp[3]);
    }
    for (int t = 0; t + 2 < count; ++t) {
      const windowPoint_t* v[3] = {&points[size_t(t)], &points[size_t(t + 1)],
                                   &points[size_t(t + 2)]};
      if (v[0]->placed && v[1]->placed && v[2]->placed) {
        if (!mayCover(v, vp)) continue;
        box.low[0] = std::min({box.low[0], v[0]->x, v[1]->x, v[2]->x});
        box.low[1] = std::min({box.low[1], v[0]->y, v[1]->y, v[2]->y});
        box.high[0] = std::max({box.high[0], v[0]->x, v[1]->x, v[2]->x});
        box.high[1] = std::max({box.high[1], v[0]->y, v[1]->y, v[2]->y});
      } else {
        box.unbounded = true;
      }
      const uint32_t i = uint32_t(first + t);
      const uint32_t turned = uint32_t(t & 1);
      indices.push_back(i + turned);
      indices.push_back(i + 1 - turned);
      indices.push_back(i + 2);
    }
  }
  return box;
}
