#include "placementIndex.h"

#include "geoLine2d.h"
#include "geoSegment2d.h"

#include <algorithm>
#include <cmath>

namespace {

// Coordinates within this bound keep rounding below 1e-12 mm, far inside the margins below.
constexpr double kTableScale = 1e6;
// How far beyond an exact query the bands are searched: the translation of a vertex may round
// differently from the translation of the query.
constexpr double kRoundingMargin = 1e-6;
// Two edges whose y ranges lie further apart than this cannot pass the crossing test: each
// end would have to lie within rounding (1e-12) of the other edge's line, which for lines
// that the test takes as not parallel puts the ends within 2e-12 / sin(angle) of each other,
// and the test only takes lines as not parallel when sin(angle) exceeds 1e-12... so the
// margin holds for edges meeting at more than 2e-9 rad; nearer angles are left to the
// parallel-line rule of the test itself, which sees them as parallel at 1e-12.
constexpr double kEdgeMargin = 1e-3;

bool finiteTableCoordinates(const qvGeoPolygon& p) {
  return std::all_of(p.begin(), p.end(), [](const qvGeoFpoint2d& v) {
    return std::fabs(v.x) < kTableScale && std::fabs(v.y) < kTableScale;
  });
}

std::vector<uint32_t> spreadOrder(size_t n) {
  std::vector<uint32_t> order;
  std::vector<bool> taken(n, false);
  size_t step = 1;
  while (step * 2 <= n) step *= 2;
  for (; step >= 1; step /= 2) {
    for (size_t i = 0; i < n; i += step)
      if (!taken[i]) {
        taken[i] = true;
        order.push_back(uint32_t(i));
      }
  }
  return order;
}

}  // namespace

bool placementCrossing(const qvGeoFpoint2d& v, const qvGeoFpoint2d& p, const qvGeoFpoint2d& q) {
  if (v.x > p.x && v.x > q.x) return false;
  // Half-open in y: an edge counts when exactly one end lies at or below v. Counting every
  // edge whose closed span holds v.y counts a vertex at v's height twice and a horizontal edge
  // once, so two squares side by side in one row came out as overlapping.
  if ((p.y <= v.y) == (q.y <= v.y)) return false;
  return qvGeoLine2d::throughPoints(p, q).xAtY(v.y) > v.x;
}

bool placementEdgesCross(const qvGeoFpoint2d& a0, const qvGeoFpoint2d& a1,
                         const qvGeoFpoint2d& b0, const qvGeoFpoint2d& b1) {
  qvGeoFpoint2d at;
  return qvGeoFsegm2D(a0, a1).intersects(qvGeoFsegm2D(b0, b1), at, 1e-6);
}

void placementIndex_t::bandedPolygon::build(const qvGeoPolygon& p) {
  polygon = &p;
  wholeOnly = !finiteTableCoordinates(p) || p.empty();
  if (wholeOnly) return;
  const qvGeoFrect2d r = p.boundingRect();
  minX = r.xmin;
  maxX = r.xmax;
  minY = r.ymin;
  maxY = r.ymax;
  bandCount = std::max<int>(1, int(p.size()));
  bandHeight = (maxY - minY) / bandCount;
  if (!(bandHeight > 0)) bandCount = 1;
  edgesOfBand.assign(size_t(bandCount), {});
  const size_t n = p.size();
  for (size_t k = 0; k < n; ++k) {
    const qvGeoFpoint2d& a = p[k];
    const qvGeoFpoint2d& b = p[(k + 1) % n];
    const int first = bandOf(std::min(a.y, b.y));
    const int last = bandOf(std::max(a.y, b.y));
    for (int band = first; band <= last; ++band) edgesOfBand[size_t(band)].push_back(uint32_t(k));
  }
}

int placementIndex_t::bandedPolygon::bandOf(double y) const {
  if (bandCount == 1) return 0;
  const double f = std::floor((y - minY) / bandHeight);
  if (!(f > 0)) return 0;
  if (f >= bandCount - 1) return bandCount - 1;
  return int(f);
}

placementIndex_t::placementIndex_t(const std::vector<polygonRecord_t>& records,
                                   const polygonRecord_t& placed)
    : records_(records), placed_(placed) {
  recordShapes_.resize(records.size());
  for (size_t i = 0; i < records.size(); ++i) recordShapes_[i].build(records[i].footprint);
  placedShape_.build(placed.footprint);
  sampleOrder_ = spreadOrder(placed.footprint.size());

  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  for (const polygonRecord_t& r : records) {
    if (r.box.isEmpty()) continue;
    const vec3d_t lo = r.box.minCorner(), hi = r.box.maxCorner();
    if (!(std::fabs(lo.x) < kTableScale && std::fabs(lo.y) < kTableScale &&
          std::fabs(hi.x) < kTableScale && std::fabs(hi.y) < kTableScale))
      continue;
    x0 = any ? std::min(x0, lo.x) : lo.x;
    y0 = any ? std::min(y0, lo.y) : lo.y;
    x1 = any ? std::max(x1, hi.x) : hi.x;
    y1 = any ? std::max(y1, hi.y) : hi.y;
    any = true;
  }
  gridX0_ = x0 - cellSize_;
  gridY0_ = y0 - cellSize_;
  gridColumns_ = any ? int((x1 - gridX0_) / cellSize_) + 2 : 1;
  gridRows_ = any ? int((y1 - gridY0_) / cellSize_) + 2 : 1;
  cells_.assign(size_t(gridColumns_) * size_t(gridRows_), {});
  auto cellOf = [&](double v, double origin, int count) {
    const double f = std::floor((v - origin) / cellSize_);
    if (!(f > 0)) return 0;
    if (f >= count - 1) return count - 1;
    return int(f);
  };
  for (size_t i = 0; i < records.size(); ++i) {
    const box3d_t& box = records[i].box;
    if (box.isEmpty()) continue;
    const vec3d_t lo = box.minCorner(), hi = box.maxCorner();
    // Boxes beyond the grid's reach go into every cell, so that no query misses them.
    const bool inReach = std::fabs(lo.x) < kTableScale && std::fabs(lo.y) < kTableScale &&
                         std::fabs(hi.x) < kTableScale && std::fabs(hi.y) < kTableScale;
    const int c0 = inReach ? std::max(0, cellOf(lo.x, gridX0_, gridColumns_) - 1) : 0;
    const int c1 =
        inReach ? std::min(gridColumns_ - 1, cellOf(hi.x, gridX0_, gridColumns_) + 1) : gridColumns_ - 1;
    const int r0 = inReach ? std::max(0, cellOf(lo.y, gridY0_, gridRows_) - 1) : 0;
    const int r1 =
        inReach ? std::min(gridRows_ - 1, cellOf(hi.y, gridY0_, gridRows_) + 1) : gridRows_ - 1;
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c) cells_[size_t(r) * size_t(gridColumns_) + size_t(c)].push_back(uint32_t(i));
  }
}

void placementIndex_t::neighbours(const box3d_t& box, std::vector<uint32_t>& out,
                                  std::vector<uint32_t>& seen, uint32_t stamp) const {
  out.clear();
  const vec3d_t lo = box.minCorner(), hi = box.maxCorner();
  auto cellOf = [&](double v, double origin, int count) {
    const double f = std::floor((v - origin) / cellSize_);
    if (!(f > 0)) return 0;
    if (f >= count - 1) return count - 1;
    return int(f);
  };
  const int c0 = std::max(0, cellOf(lo.x, gridX0_, gridColumns_) - 1);
  const int c1 = std::min(gridColumns_ - 1, cellOf(hi.x, gridX0_, gridColumns_) + 1);
  const int r0 = std::max(0, cellOf(lo.y, gridY0_, gridRows_) - 1);
  const int r1 = std::min(gridRows_ - 1, cellOf(hi.y, gridY0_, gridRows_) + 1);
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c)
      for (uint32_t i : cells_[size_t(r) * size_t(gridColumns_) + size_t(c)]) {
        if (seen[i] == stamp) continue;
        seen[i] = stamp;
        if (!records_[i].box.intersect(box).isEmpty()) out.push_back(i);
      }
}

bool placementIndex_t::placedVertexInside(const bandedPolygon& record, double x, double y) const {
  const qvGeoPolygon& a = placed_.footprint;
  const qvGeoPolygon& b = *record.polygon;
  const size_t m = b.size();
  for (uint32_t i : sampleOrder_) {
    const qvGeoFpoint2d v = qvGeoFpoint2d::fromXY(a[i].x + x, a[i].y + y);
    // Outside these the count is 0 by its own first two conditions.
    if (v.y < record.minY || v.y > record.maxY || v.x > record.maxX) continue;
    int count = 0;
    for (uint32_t k : record.edgesOfBand[size_t(record.bandOf(v.y))])
      if (placementCrossing(v, b[k], b[(k + 1) % m])) ++count;
    if (count & 1) return true;
  }
  return false;
}

bool placementIndex_t::recordVertexInside(const bandedPolygon& record, double x, double y) const {
  const qvGeoPolygon& a = placed_.footprint;
  const size_t n = a.size();
  const double minY = placedShape_.minY + y, maxY = placedShape_.maxY + y;
  const double maxX = placedShape_.maxX + x;
  for (const qvGeoFpoint2d& w : *record.polygon) {
    if (w.y < minY || w.y > maxY || w.x > maxX) continue;
    const double local = w.y - y;
    const int first = placedShape_.bandOf(local - kRoundingMargin);
    const int last = placedShape_.bandOf(local + kRoundingMargin);
    int count = 0;
    for (int band = first; band <= last; ++band)
      for (uint32_t k : placedShape_.edgesOfBand[size_t(band)]) {
        // An edge in two of the searched bands is counted once: in the first of them.
        const qvGeoFpoint2d& p0 = a[k];
        const qvGeoFpoint2d& p1 = a[(k + 1) % n];
        if (band > first && placedShape_.bandOf(std::min(p0.y, p1.y)) < band) continue;
        const qvGeoFpoint2d p = qvGeoFpoint2d::fromXY(p0.x + x, p0.y + y);
        const qvGeoFpoint2d q = qvGeoFpoint2d::fromXY(p1.x + x, p1.y + y);
        if (placementCrossing(w, p, q)) ++count;
      }
    if (count & 1) return true;
  }
  return false;
}

bool placementIndex_t::edgesCross(const bandedPolygon& record, double x, double y,
                                  std::vector<uint32_t>& stamps, uint32_t& stamp) const {
  const qvGeoPolygon& a = placed_.footprint;
  const qvGeoPolygon& b = *record.polygon;
  const size_t n = a.size(), m = b.size();
  if (stamps.size() < m) stamps.resize(m, 0);
  for (size_t i = 0; i < n; ++i) {
    const qvGeoFpoint2d p = qvGeoFpoint2d::fromXY(a[i].x + x, a[i].y + y);
    const qvGeoFpoint2d q = qvGeoFpoint2d::fromXY(a[(i + 1) % n].x + x, a[(i + 1) % n].y + y);
    const double lo = std::min(p.y, q.y) - kEdgeMargin, hi = std::max(p.y, q.y) + kEdgeMargin;
    if (hi < record.minY || lo > record.maxY) continue;
    ++stamp;
    const int first = record.bandOf(lo), last = record.bandOf(hi);
    for (int band = first; band <= last; ++band)
      for (uint32_t k : record.edgesOfBand[size_t(band)]) {
        if (stamps[k] == stamp) continue;
        stamps[k] = stamp;
        if (placementEdgesCross(p, q, b[k], b[(k + 1) % m])) return true;
      }
  }
  return false;
}

bool placementIndex_t::overlaps(const bandedPolygon& record, double x, double y,
                                std::vector<uint32_t>& stamps, uint32_t& stamp) const {
  if (record.wholeOnly || placedShape_.wholeOnly) {
    return footprintsOverlap(placed_.footprint.translated(qvGeoFpoint2d::fromXY(x, y)),
                             *record.polygon);
  }
  return placedVertexInside(record, x, y) || recordVertexInside(record, x, y) ||
         edgesCross(record, x, y, stamps, stamp);
}

bool placementIndex_t::findFreePlace(double margin, double limitX, double limitY, double& x,
                                     double& y) const {
  std::vector<uint32_t> seen(records_.size(), 0);
  uint32_t seenStamp = 0;
  std::vector<uint32_t> edgeStamps;
  uint32_t edgeStamp = 0;
  std::vector<uint32_t> near;
  // The neighbour that blocked the last candidate is asked first: it usually blocks the next.
  uint32_t lastBlocker = UINT32_MAX;
  for (int row = 0; margin + kPlacementStep * row <= limitY; ++row) {
    const double cy = margin + kPlacementStep * row;
    for (int column = 0; margin + kPlacementStep * column <= limitX; ++column) {
      const double cx = margin + kPlacementStep * column;
      neighbours(movedBox(placed_.box, cx, cy), near, seen, ++seenStamp);
      auto blocker = std::find(near.begin(), near.end(), lastBlocker);
      if (blocker != near.end()) std::iter_swap(near.begin(), blocker);
      bool free = true;
      for (uint32_t i : near) {
        if (overlaps(recordShapes_[i], cx, cy, edgeStamps, edgeStamp)) {
          lastBlocker = i;
          free = false;
          break;
        }
      }
      if (free) {
        x = cx;
        y = cy;
        return true;
      }
    }
  }
  return false;
}
