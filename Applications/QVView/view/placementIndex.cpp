#include "placementIndex.h"

#include "geoLine2d.h"
#include "geoSegment2d.h"
#include "geometryConstants.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Coordinates within this bound keep rounding below 1e-12 mm, far inside the margins below.
constexpr double kTableScale = 1e6;
// How far beyond an exact query the bands are searched: the translation of a vertex may round
// differently from the translation of the query.
constexpr double kRoundingMargin = 1e-6;
// Two edges whose x or y ranges lie further apart than this do not pass the crossing test.
// Each would need an end within rounding (about 1e-12 here) of the other's line, which puts
// the edges within 2e-12 / sin(angle) of each other: less than the margin unless their lines
// meet at under 2e-9 rad, and the test takes lines as parallel below 1e-12.
constexpr double kEdgeMargin = 1e-3;

// Sixteen axes over half a turn.
struct axisTable {
  double x[16], y[16];
  axisTable() {
    for (int d = 0; d < 16; ++d) {
      x[d] = std::cos(d * piConstant / 16);
      y[d] = std::sin(d * piConstant / 16);
    }
  }
};
const axisTable kAxes;
const double* const kAxisX = kAxes.x;
const double* const kAxisY = kAxes.y;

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
  if ((p.y <= v.y) == (q.y <= v.y)) return false;
  return placementCrossing(v, p, q, qvGeoLine2d::throughPoints(p, q));
}

bool placementCrossing(const qvGeoFpoint2d& v, const qvGeoFpoint2d& p, const qvGeoFpoint2d& q,
                       const qvGeoLine2d& line) {
  if (v.x > p.x && v.x > q.x) return false;
  // Half-open in y: an edge counts when exactly one end lies at or below v. Counting every
  // edge whose closed span holds v.y counts a vertex at v's height twice and a horizontal edge
  // once, so two squares side by side in one row came out as overlapping.
  if ((p.y <= v.y) == (q.y <= v.y)) return false;
  return line.xAtY(v.y) > v.x;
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
  centreX = (minX + maxX) / 2;
  centreY = (minY + maxY) / 2;
  for (int d = 0; d < 16; ++d) {
    const double ux = kAxisX[d], uy = kAxisY[d];
    lowAlong[d] = DBL_MAX;
    highAlong[d] = -DBL_MAX;
    for (size_t k = 0; k < p.size(); ++k) {
      const double along = p[k].x * ux + p[k].y * uy;
      if (along < lowAlong[d]) {
        lowAlong[d] = along;
        lowVertex[d] = uint32_t(k);
      }
      if (along > highAlong[d]) {
        highAlong[d] = along;
        highVertex[d] = uint32_t(k);
      }
    }
  }
  bandCount = std::max<int>(1, int(p.size()));
  bandHeight = (maxY - minY) / bandCount;
  if (!(bandHeight > 0)) bandCount = 1;
  bandStart.assign(size_t(bandCount) + 1, 0);
  const size_t n = p.size();
  edgeMinX.resize(n);
  edgeMaxX.resize(n);
  edgeLines.resize(n);
  std::vector<int> firstBand(n), lastBand(n);
  for (size_t k = 0; k < n; ++k) {
    const qvGeoFpoint2d& a = p[k];
    const qvGeoFpoint2d& b = p[(k + 1) % n];
    edgeMinX[k] = std::min(a.x, b.x);
    edgeMaxX[k] = std::max(a.x, b.x);
    edgeLines[k] = qvGeoLine2d::throughPoints(a, b);
    firstBand[k] = bandOf(std::min(a.y, b.y));
    lastBand[k] = bandOf(std::max(a.y, b.y));
    for (int band = firstBand[k]; band <= lastBand[k]; ++band) ++bandStart[size_t(band) + 1];
  }
  for (size_t band = 0; band < size_t(bandCount); ++band) bandStart[band + 1] += bandStart[band];
  bandEdges.resize(bandStart.back());
  std::vector<uint32_t> filled(bandStart.begin(), bandStart.end() - 1);
  for (size_t k = 0; k < n; ++k)
    for (int band = firstBand[k]; band <= lastBand[k]; ++band)
      bandEdges[filled[size_t(band)]++] = uint32_t(k);
}

uint32_t placementIndex_t::bandedPolygon::vertexTowards(double dx, double dy) const {
  // A pseudo-angle in quarter turns (0 … 4), near enough to the angle to choose an end.
  const double sum = std::fabs(dx) + std::fabs(dy);
  if (!(sum > 0)) return highVertex[0];
  double turn = dy >= 0 ? (dx >= 0 ? dy / sum : 2 - dy / sum) : (dx < 0 ? 2 - dy / sum : 4 + dy / sum);
  if (!(turn >= 0 && turn <= 4)) turn = 0;
  const int end = int(std::lround(turn * 8)) % 32;
  return end < 16 ? highVertex[end] : lowVertex[end - 16];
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

  for (const polygonRecord_t& r : records) {
    recordLow_.push_back(r.box.minCorner());
    recordHigh_.push_back(r.box.maxCorner());
  }
}

// As box3d_t::intersect decides an axis: the overlap's length is not negative.
static bool axisMeets(double aLow, double aHigh, double bLow, double bHigh) {
  return std::fmin(aHigh, bHigh) - std::fmax(aLow, bLow) >= 0;
}

void placementIndex_t::rowRecords(const box3d_t& candidate, std::vector<uint32_t>& out) const {
  out.clear();
  const vec3d_t lo = candidate.minCorner(), hi = candidate.maxCorner();
  for (size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].box.isEmpty()) continue;
    if (axisMeets(lo.y, hi.y, recordLow_[i].y, recordHigh_[i].y) &&
        axisMeets(lo.z, hi.z, recordLow_[i].z, recordHigh_[i].z))
      out.push_back(uint32_t(i));
  }
}

bool placementIndex_t::placedVertexIn(const bandedPolygon& record, uint32_t i, double x,
                                      double y) const {
  const qvGeoPolygon& a = placed_.footprint;
  const qvGeoPolygon& b = *record.polygon;
  const size_t m = b.size();
  const qvGeoFpoint2d v = qvGeoFpoint2d::fromXY(a[i].x + x, a[i].y + y);
  // Outside these the count is 0 by its own first two conditions.
  if (v.y < record.minY || v.y > record.maxY || v.x > record.maxX) return false;
  int count = 0;
  for (uint32_t k : record.edgesOfBand(record.bandOf(v.y)))
    if (placementCrossing(v, b[k], b[(k + 1) % m], record.edgeLines[k])) ++count;
  return (count & 1) != 0;
}

bool placementIndex_t::placedVertexInside(const bandedPolygon& record, double x, double y) const {
  for (uint32_t i : sampleOrder_)
    if (placedVertexIn(record, i, x, y)) return true;
  return false;
}

bool placementIndex_t::recordVertexIn(const bandedPolygon& record, uint32_t k, double x,
                                      double y) const {
  const qvGeoPolygon& a = placed_.footprint;
  const size_t n = a.size();
  const qvGeoFpoint2d& w = (*record.polygon)[k];
  if (w.y < placedShape_.minY + y || w.y > placedShape_.maxY + y || w.x > placedShape_.maxX + x)
    return false;
  const double local = w.y - y;
  const int first = placedShape_.bandOf(local - kRoundingMargin);
  const int last = placedShape_.bandOf(local + kRoundingMargin);
  int count = 0;
  for (int band = first; band <= last; ++band)
    for (uint32_t e : placedShape_.edgesOfBand(band)) {
      const qvGeoFpoint2d& p0 = a[e];
      const qvGeoFpoint2d& p1 = a[(e + 1) % n];
      // An edge in two of the searched bands is counted once: in the first of them.
      if (band > first && placedShape_.bandOf(std::min(p0.y, p1.y)) < band) continue;
      const qvGeoFpoint2d p = qvGeoFpoint2d::fromXY(p0.x + x, p0.y + y);
      const qvGeoFpoint2d q = qvGeoFpoint2d::fromXY(p1.x + x, p1.y + y);
      if (placementCrossing(w, p, q)) ++count;
    }
  return (count & 1) != 0;
}

bool placementIndex_t::recordVertexInside(const bandedPolygon& record, double x, double y) const {
  for (uint32_t k = 0; k < record.polygon->size(); ++k)
    if (recordVertexIn(record, k, x, y)) return true;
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
    const double left = std::min(p.x, q.x) - kEdgeMargin, right = std::max(p.x, q.x) + kEdgeMargin;
    if (hi < record.minY || lo > record.maxY || right < record.minX || left > record.maxX) continue;
    ++stamp;
    const int first = record.bandOf(lo), last = record.bandOf(hi);
    for (int band = first; band <= last; ++band)
      for (uint32_t k : record.edgesOfBand(band)) {
        if (stamps[k] == stamp) continue;
        stamps[k] = stamp;
        if (record.edgeMaxX[k] < left || record.edgeMinX[k] > right) continue;
        if (placementEdgesCross(p, q, b[k], b[(k + 1) % m])) return true;
      }
  }
  return false;
}

bool placementIndex_t::clearlyApart(const bandedPolygon& record, double x, double y) const {
  for (int d = 0; d < 16; ++d) {
    // The placed footprint's extent moves with the candidate; rounding of the moved vertices
    // stays far below the margin.
    const double shift = x * kAxisX[d] + y * kAxisY[d];
    if (placedShape_.highAlong[d] + shift < record.lowAlong[d] - kEdgeMargin) return true;
    if (record.highAlong[d] < placedShape_.lowAlong[d] + shift - kEdgeMargin) return true;
  }
  return false;
}

bool placementIndex_t::overlaps(const bandedPolygon& record, double x, double y,
                                std::vector<uint32_t>& stamps, uint32_t& stamp) const {
  if (record.wholeOnly || placedShape_.wholeOnly) {
    return footprintsOverlap(placed_.footprint.translated(qvGeoFpoint2d::fromXY(x, y)),
                             *record.polygon);
  }
  // The vertex of the placed footprint reaching furthest towards the record first: where the
  // footprints overlap it is usually inside.
  const double dx = record.centreX - (placedShape_.centreX + x);
  const double dy = record.centreY - (placedShape_.centreY + y);
  if (placedVertexIn(record, placedShape_.vertexTowards(dx, dy), x, y)) return true;
  // Footprints apart by more than a millimetre's thousandth neither hold each other's vertices
  // nor have crossing edges (see kEdgeMargin).
  if (clearlyApart(record, x, y)) return false;
  if (recordVertexIn(record, record.vertexTowards(-dx, -dy), x, y)) return true;
  return placedVertexInside(record, x, y) || recordVertexInside(record, x, y) ||
         edgesCross(record, x, y, stamps, stamp);
}

bool placementIndex_t::findFreePlace(double margin, double limitX, double limitY, double& x,
                                     double& y) const {
  std::vector<uint32_t> edgeStamps;
  uint32_t edgeStamp = 0;
  std::vector<uint32_t> row;
  std::vector<uint32_t> near;
  // The neighbour that blocked the last candidate is asked first: it usually blocks the next.
  uint32_t lastBlocker = UINT32_MAX;
  auto isFree = [&](double cx, double cy, bool firstOfRow) {
    if (firstOfRow) rowRecords(movedBox(placed_.box, cx, cy), row);
    const box3d_t box = movedBox(placed_.box, cx, cy);
    const double low = box.minCorner().x, high = box.maxCorner().x;
    near.clear();
    for (uint32_t i : row)
      if (axisMeets(low, high, recordLow_[i].x, recordHigh_[i].x)) near.push_back(i);
    auto blocker = std::find(near.begin(), near.end(), lastBlocker);
    if (blocker != near.end()) std::iter_swap(near.begin(), blocker);
    for (uint32_t i : near) {
      if (overlaps(recordShapes_[i], cx, cy, edgeStamps, edgeStamp)) {
        lastBlocker = i;
        return false;
      }
    }
    return true;
  };
  return scanCandidates(margin, limitX, limitY, isFree, x, y);
}
