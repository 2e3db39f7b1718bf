#include "big3dMachine.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "partsPool.h"

namespace {

// Past this |D| against the largest coefficient dividing would overflow a float.
constexpr float normaliseLimit = 5.3169116e36f;

float signOf(float v) { return v > 0 ? 1.0f : (v < 0 ? -1.0f : 0.0f); }

void normalisePlane(crossingGrid_t::plane_t& p) {
  const float m = std::fmax(std::fabs(p.a), std::fmax(std::fabs(p.b), std::fabs(p.c)));
  if (std::fabs(p.d) >= m * normaliseLimit) {
    p.d = signOf(p.d);
  } else {
    p.a /= m;
    p.b /= m;
    p.c /= m;
    p.d /= m;
  }
  const float n = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
  if (n != 0) {
    p.a /= n;
    p.b /= n;
    p.c /= n;
    p.d /= n;
  }
}

struct point2f_t {
  float x, y;
};

crossingGrid_t::line_t edgeLine(const point2f_t& u, const point2f_t& w) {
  crossingGrid_t::line_t l{u.y - w.y, w.x - u.x, w.y * u.x - u.y * w.x};
  const float m = std::fmax(std::fabs(l.a), std::fabs(l.b));
  if (std::fabs(l.c) >= m * normaliseLimit) {
    l.c = signOf(l.c);
  } else {
    l.a /= m;
    l.b /= m;
    l.c /= m;
  }
  return l;
}

}  // namespace

Big3dMachine::Big3dMachine(const vec3d_t& minCorner, const vec3d_t& maxCorner, double pixelSize,
                           bool upDown, bool darkAll, double upDownIgnoreDistance, double darkAllIgnoreDistance)
    : modelBuilder3D_t(0.1),
      pixel(pixelSize),
      origin{minCorner.x - gridBorder * pixelSize, minCorner.y - gridBorder * pixelSize,
             minCorner.z - gridBorder * pixelSize},
      columns(static_cast<uint32_t>(std::max(0.0, std::trunc((maxCorner.x - minCorner.x) / pixelSize + 50.01)))),
      rows(static_cast<uint32_t>(std::max(0.0, std::trunc((maxCorner.y - minCorner.y) / pixelSize + 50.01)))),
      grid(columns, rows, static_cast<float>(pixelSize)),
      useUpDownDivision(upDown),
      useDarkAllDivision(darkAll),
      upDownIgnorePx(static_cast<int>(std::trunc(upDownIgnoreDistance / pixelSize + 0.5))),
      darkAllIgnorePx(static_cast<int>(std::trunc(darkAllIgnoreDistance / pixelSize + 0.5))) {}

void Big3dMachine::setStripWidths(double upper, double middle, double lower) {
  upperStripPx = upper / pixel;
  middleStripPx = middle / pixel;
  lowerStripPx = lower / pixel;
}

void Big3dMachine::binTriangles(std::span<const triangle3d_t> triangles, int threads) {
  const auto enterRows = [&](crossingGrid_t& into, int64_t firstRow, int64_t endRow) {
    // Triangles more than a row away from the band are passed over before any work.
    const double below = double(firstRow - 1) * grid.cellSize() + origin.y;
    const double above = double(endRow + 1) * grid.cellSize() + origin.y;
    const bool banded = firstRow > 0 || endRow < int64_t(rows);
    for (triangle3d_t t : triangles) {
      if (banded && ((t.p0.y < below && t.p1.y < below && t.p2.y < below) ||
                     (t.p0.y > above && t.p1.y > above && t.p2.y > above)))
        continue;
      t.p0 = t.p0 - origin;
      t.p1 = t.p1 - origin;
      t.p2 = t.p2 - origin;
      enterTriangle(t, into, firstRow, endRow);
    }
  };
  // A few triangles, or a grid that already holds heights, go in on this thread.
  const int bands = triangles.size() < 10000 || !grid.isEmpty() ? 1 : std::clamp(threads, 1, std::max(1, int(rows / 8)));
  if (bands == 1) {
    enterRows(grid, 0, rows);
  } else {
    // Each band of rows on a thread of its own, into a band grid of its own, every triangle in
    // the list's order: a cell takes its heights in the same order as on one thread.
    // Bands of about as many triangles each, by the row of their lowest corner: a round
    // model holds most of them in its middle rows.
    std::vector<size_t> below(size_t(rows) + 1, 0);
    for (const triangle3d_t& t : triangles) {
      const double row = (std::min({t.p0.y, t.p1.y, t.p2.y}) - origin.y) / grid.cellSize();
      ++below[row >= 0 && row < double(rows) ? size_t(row) + 1 : row >= double(rows) ? size_t(rows) : 0];
    }
    for (size_t r = 1; r < below.size(); ++r) below[r] += below[r - 1];
    std::vector<int64_t> starts{0};
    for (int k = 1; k < bands; ++k) {
      const size_t share = triangles.size() * size_t(k) / size_t(bands);
      starts.push_back(std::max(starts.back(), int64_t(std::lower_bound(below.begin(), below.end(), share) - below.begin())));
    }
    starts.push_back(rows);
    const auto bandStart = [&](int k) { return starts[size_t(k)]; };
    // Each band holds only its rows, made and sorted on its own thread: their heights are the
    // band's alone.
    std::vector<crossingGrid_t> parts(static_cast<size_t>(bands));
    const auto enterBand = [&](int k) {
      parts[size_t(k)] = crossingGrid_t::band(columns, rows, grid.cellSize(), bandStart(k), bandStart(k + 1));
      enterRows(parts[size_t(k)], bandStart(k), bandStart(k + 1));
      parts[size_t(k)].sortCells();
    };
    runTasks(bands, enterBand);
    for (int k = 0; k < bands; ++k) grid.takeRows(parts[size_t(k)], bandStart(k), bandStart(k + 1));
  }
  if (bands == 1) grid.sortCells();
  grid.repair();
}

void Big3dMachine::enterTriangle(const triangle3d_t& t, crossingGrid_t& into, int64_t firstRow, int64_t endRow) const {
  const vec3d_t* v[3] = {&t.p0, &t.p1, &t.p2};
  float x[3], y[3];
  double z[3];
  point2f_t moved[3];
  for (int k = 0; k < 3; ++k) {
    x[k] = static_cast<float>(v[k]->x);
    y[k] = static_cast<float>(v[k]->y);
    z[k] = v[k]->z;
    moved[k] = {grid.nudgeOffGridLine(x[k]), grid.nudgeOffGridLine(y[k])};
  }
  // A triangle a row or more away from the band enters nothing there.
  const float low = float(firstRow - 1) * grid.cellSize(), high = float(endRow + 1) * grid.cellSize();
  if ((moved[0].y < low && moved[1].y < low && moved[2].y < low) ||
      (moved[0].y > high && moved[1].y > high && moved[2].y > high))
    return;
  crossingGrid_t::plane_t plane;
  plane.a = static_cast<float>(y[0] * (z[1] - z[2]) + y[1] * (z[2] - z[0]) + y[2] * (z[0] - z[1]));
  plane.b = static_cast<float>(z[0] * (x[1] - x[2]) + z[1] * (x[2] - x[0]) + z[2] * (x[0] - x[1]));
  plane.c = x[0] * (y[1] - y[2]) + x[1] * (y[2] - y[0]) + x[2] * (y[0] - y[1]);
  plane.d = static_cast<float>(-(plane.a * x[0] + plane.b * y[0] + plane.c * z[0]));
  normalisePlane(plane);
  if (plane.c == 0) return;

  std::sort(std::begin(moved), std::end(moved), [](const point2f_t& a, const point2f_t& b) { return a.y > b.y; });
  const point2f_t& p = moved[0];
  const point2f_t& r = moved[1];
  const point2f_t& q = moved[2];
  const crossingGrid_t::line_t pr = edgeLine(p, r), rq = edgeLine(r, q), qp = edgeLine(q, p);
  if (q.y != r.y) into.enterTriangleRows(q.y, r.y, rq, qp, plane, firstRow, endRow);
  if (r.y != p.y) into.enterTriangleRows(r.y, p.y, pr, qp, plane, firstRow, endRow);
}

pixRCharHandle_t Big3dMachine::stripPicture(const pixelFrame_t& frame, uint32_t rows, uint32_t columns,
                                            const std::function<pixRCharHandle_t()>& make) const {
  std::lock_guard<std::mutex> guard(stripPictureMutex_);
  stripPicture_t& kept = stripPicture_;
  if (!kept.picture || kept.rows != rows || kept.columns != columns || kept.frame.pixel != frame.pixel ||
      kept.frame.origin.x != frame.origin.x || kept.frame.origin.y != frame.origin.y)
    kept = {frame, rows, columns, make()};
  return kept.picture;
}
