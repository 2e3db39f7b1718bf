/*
 * Finds a spot on the table for a new entity next to the models already there. Each model is
 * reduced to a record of a grown box and a pushed-out footprint, and the new entity is first moved
 * to the origin so that its record can be tested at any offset by translation alone. The scan then
 * looks for the first offset where no footprints overlap. If the existing models are already very
 * wide or deep, or the scan finds nothing, the entity goes to the right of them all.
 */
#include "placement.h"

#include "geoLine2d.h"
#include "geoSegment2d.h"
#include "placementIndex.h"

#include <vector>

namespace {

box3d_t grownInXY(const box3d_t& box, double by) {
  // Returned unchanged so that callers can still recognise it as empty.
  if (box.isEmpty()) return box;
  return box3d_t::fromCorners(box.minCorner() - vec3d_t{by, by, 0},
                              box.maxCorner() + vec3d_t{by, by, 0});
}

polygonRecord_t recordOf(const qvVisEntity& entity) {
  return {marginBox(entity), offsetFootprint(entity)};
}

}  // namespace

box3d_t marginBox(const qvVisEntity& entity) {
  return grownInXY(entity.getBoundingBox(), kPlacementClearance);
}

qvGeoPolygon offsetPolygon(const qvGeoPolygon& polygon) {
  const size_t n = polygon.size();
  qvGeoPolygon out;
  out.reserve(n);
  // Edge k runs from vertex k to vertex k + 1; each line moved out once.
  std::vector<qvGeoLine2d> pushedOut;
  pushedOut.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    const qvGeoLine2d edge = qvGeoLine2d::throughPoints(polygon[k], polygon[(k + 1) % n]);
    // Adding 3 to c moves the line by 3 mm only while (a, b) has unit length, and outward only for
    // one winding of the vertices, so footprints must all be wound the same way.
    pushedOut.emplace_back(edge.a(), edge.b(), edge.c() + kPlacementClearance);
  }
  // Vertex i lies between edges i - 1 and i. Adding n first keeps the unsigned index from wrapping
  // below zero at i = 0. A square from 0 to 10 becomes one from -3 to 13.
  for (size_t i = 0; i < n; ++i)
    out.push_back(pushedOut[(i + n - 1) % n].intersection(pushedOut[i], 1e-6));
  return out;
}

qvGeoPolygon offsetFootprint(const qvVisEntity& entity) { return offsetPolygon(entity.footprint()); }

bool footprintsOverlap(const qvGeoPolygon& a, const qvGeoPolygon& b) {
  auto vertexInside = [](const qvGeoFpoint2d& v, const qvGeoPolygon& poly) {
    int count = 0;
    const size_t n = poly.size();
    for (size_t k = 0; k < n; ++k)
      if (placementCrossing(v, poly[k], poly[(k + 1) % n])) ++count;
    // An odd number of crossings means inside.
    return (count & 1) != 0;
  };
  // The vertex tests catch one polygon lying wholly within the other, where no edges cross at all.
  for (const qvGeoFpoint2d& v : a)
    if (vertexInside(v, b)) return true;
  for (const qvGeoFpoint2d& v : b)
    if (vertexInside(v, a)) return true;
  // Two edges cross when the ends of each lie on both sides of the other's line and the lines
  // are not parallel. Each edge's line and each side are taken once, not once per pair of edges.
  const size_t n = a.size(), m = b.size();
  if (n == 0 || m == 0) return false;
  std::vector<qvGeoLine2d> linesOfA, linesOfB;
  linesOfA.reserve(n);
  linesOfB.reserve(m);
  for (size_t i = 0; i < n; ++i) linesOfA.push_back(qvGeoLine2d::throughPoints(a[i], a[(i + 1) % n]));
  for (size_t j = 0; j < m; ++j) linesOfB.push_back(qvGeoLine2d::throughPoints(b[j], b[(j + 1) % m]));
  std::vector<char> bOnPositiveSideOfA(n * m), aOnPositiveSideOfB(m * n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < m; ++j) bOnPositiveSideOfA[i * m + j] = linesOfA[i].isOnPositiveSide(b[j]);
  for (size_t j = 0; j < m; ++j)
    for (size_t i = 0; i < n; ++i) aOnPositiveSideOfB[j * n + i] = linesOfB[j].isOnPositiveSide(a[i]);
  // Both tables must show a change, since an edge can straddle the other's line far outside the
  // other edge itself.
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < m; ++j)
      if (bOnPositiveSideOfA[i * m + j] != bOnPositiveSideOfA[i * m + (j + 1) % m] &&
          aOnPositiveSideOfB[j * n + i] != aOnPositiveSideOfB[j * n + (i + 1) % n] &&
          qvGeoLine2d::notParallel(linesOfA[i], linesOfB[j]))
        return true;
  return false;
}

bool findFreePlace(const std::vector<polygonRecord_t>& records, const polygonRecord_t& placed,
                   double margin, double limitX, double limitY, placementScan scan, double& x,
                   double& y) {
  if (scan == placementScan::indexed) {
    const placementIndex_t index(records, placed);
    return index.findFreePlace(margin, limitX, limitY, x, y);
  }
  // The plain scan ignores the third argument; it is there to fit the callback form of
  // scanCandidates.
  auto isFree = [&](double cx, double cy, bool) {
    const box3d_t box = movedBox(placed.box, cx, cy);
    const qvGeoPolygon footprint = placed.footprint.translated(qvGeoFpoint2d::fromXY(cx, cy));
    for (const polygonRecord_t& r : records) {
      // Cheap rejection first: footprints are compared only where the grown boxes meet.
      if (r.box.intersect(box).isEmpty()) continue;
      if (footprintsOverlap(footprint, r.footprint)) return false;
    }
    return true;
  };
  return scanCandidates(margin, limitX, limitY, isFree, x, y);
}

void placeBesideModels(const vec3d_t& tableSize, const qvModelsContainer& existing,
                       qvVisEntity& toPlace, placementScan scan) {
  const double g = existing.margin();
  // An entity without a box has nowhere to start from: moving it by an undefined corner would
  // spoil its coordinates, so it stays where it is.
  if (toPlace.getBoundingBox().isEmpty()) return;
  const std::vector<qvModel3D*> models = existing.getModels();
  if (models.empty()) {
    // The first model gets its lower corner at (g, g, 0).
    toPlace.translate(vec3d_t{g, g, 0} - toPlace.getBoundingBox().minCorner());
    return;
  }
  const box3d_t existingBox = marginBox(existing);
  const vec3d_t existingSize = existingBox.size();
  // The limit applies to the grown box, so models spanning 795 mm count as 801 and skip the scan.
  if (existingSize.x > 800 || existingSize.y > 800) {
    // The entity's own margin is used here, not the 3 mm clearance. Its grown box then starts at
    // the right edge of the existing one, at Y = 0.
    const vec3d_t low = grownInXY(toPlace.getBoundingBox(), toPlace.margin()).minCorner();
    toPlace.translate({existingBox.maxCorner().x - low.x, -low.y, -low.z});
    return;
  }
  std::vector<polygonRecord_t> records;
  records.reserve(models.size());
  for (const qvModel3D* m : models) records.push_back(recordOf(*m));

  // Must come before recordOf: the offsets found by the scan are measured from the origin, and
  // line up with the entity only if it stands there.
  toPlace.translate(-toPlace.getBoundingBox().minCorner());
  const polygonRecord_t placed = recordOf(toPlace);
  // The placed box already contains 3 mm on each side, so only the part of the margin above 6 is
  // added. With a 200 mm table, a 50 mm entity and g = 10, limitX = 200 - (56 + 4) = 140; with g =
  // 4 it is 200 - 56 = 144.
  const double s0 = std::max(g - 6, 0.0);
  const vec3d_t placedSize = placed.box.size();
  const double limitX = tableSize.x - (placedSize.x + s0);
  const double limitY = tableSize.y - (placedSize.y + s0);
  double x = 0, y = 0;
  if (findFreePlace(records, placed, g, limitX, limitY, scan, x, y)) {
    toPlace.translate({x, y, 0});
    return;
  }
  // The entity still stands at the origin, so this offset is also its final position: models
  // ending at x = 150 put it at 153, even if that is beyond the table.
  toPlace.translate({existingBox.maxCorner().x, 0, 0});
}
