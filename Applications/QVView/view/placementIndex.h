#pragma once
// The indexed placement scan: per row the records whose boxes reach the row, footprint edges in
// bands of y, so that a candidate meets only the neighbours and edges that can decide it. Every decision is
// still taken by the same comparisons as the plain scan, which is why both find the same place.

#include "geoLine2d.h"
#include "placement.h"

#include <cstdint>
#include <span>
#include <vector>

// The placed box moved by (x, y, 0).
inline box3d_t movedBox(const box3d_t& box, double x, double y) {
  box3d_t moved = box;
  moved.sum = moved.sum + vec3d_t{x, y, 0} * 2;
  return moved;
}

// The scan's order: rows y = margin, margin + 2 ... up to limitY, and in each row x from margin
// in 2 mm steps up to limitX; the first candidate that isFree(x, y, firstOfRow) accepts.
template <class IsFree>
bool scanCandidates(double margin, double limitX, double limitY, IsFree&& isFree, double& x,
                    double& y) {
  for (int row = 0; margin + kPlacementStep * row <= limitY; ++row) {
    const double cy = margin + kPlacementStep * row;
    for (int column = 0; margin + kPlacementStep * column <= limitX; ++column) {
      const double cx = margin + kPlacementStep * column;
      if (isFree(cx, cy, column == 0)) {
        x = cx;
        y = cy;
        return true;
      }
    }
  }
  return false;
}

// Whether the edge p-q counts for v in the crossing count of footprintsOverlap; `line` is the
// edge's line through p and q.
bool placementCrossing(const qvGeoFpoint2d& v, const qvGeoFpoint2d& p, const qvGeoFpoint2d& q);
bool placementCrossing(const qvGeoFpoint2d& v, const qvGeoFpoint2d& p, const qvGeoFpoint2d& q,
                       const qvGeoLine2d& line);
// Whether edge a0-a1 crosses edge b0-b1 in the sense of footprintsOverlap.
bool placementEdgesCross(const qvGeoFpoint2d& a0, const qvGeoFpoint2d& a1,
                         const qvGeoFpoint2d& b0, const qvGeoFpoint2d& b1);

class placementIndex_t {
 public:
  placementIndex_t(const std::vector<polygonRecord_t>& records, const polygonRecord_t& placed);
  bool findFreePlace(double margin, double limitX, double limitY, double& x, double& y) const;

 private:
  // A polygon's edges by bands of y; an edge sits in every band its y range touches.
  struct bandedPolygon {
    const qvGeoPolygon* polygon = nullptr;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    double bandHeight = 0;
    int bandCount = 1;
    // The edges of band b are bandEdges[bandStart[b]] up to bandEdges[bandStart[b + 1]].
    std::vector<uint32_t> bandStart;
    std::vector<uint32_t> bandEdges;
    std::span<const uint32_t> edgesOfBand(int band) const {
      return {bandEdges.data() + bandStart[size_t(band)],
              bandEdges.data() + bandStart[size_t(band) + 1]};
    }
    // Per edge: its x range, and its line as the crossing count builds it.
    std::vector<double> edgeMinX, edgeMaxX;
    std::vector<qvGeoLine2d> edgeLines;
    // Far or undefined points (offsets of parallel edges) are compared whole, as the plain
    // scan does, since the bands' rounding margins are sized for table coordinates.
    bool wholeOnly = false;
    // The footprint's extent along 16 axes spread over half a turn, for the separation test,
    // and the vertices at both ends: the ones most likely inside a neighbour lying that way.
    double centreX = 0, centreY = 0;
    double lowAlong[16] = {}, highAlong[16] = {};
    uint32_t lowVertex[16] = {}, highVertex[16] = {};

    void build(const qvGeoPolygon& p);
    // The vertex reaching furthest towards (dx, dy), of the 32 ends of the axes.
    uint32_t vertexTowards(double dx, double dy) const;
    int bandOf(double y) const;
  };

  // The footprints lie apart along one of the 16 axes by more than the rounding margins.
  bool clearlyApart(const bandedPolygon& record, double x, double y) const;
  bool overlaps(const bandedPolygon& record, double x, double y,
                std::vector<uint32_t>& stamps, uint32_t& stamp) const;
  bool placedVertexInside(const bandedPolygon& record, double x, double y) const;
  bool recordVertexInside(const bandedPolygon& record, double x, double y) const;
  // One vertex of the placed footprint at (x, y) inside the record, or one of the record's
  // inside the placed footprint, by the same count as the whole tests.
  bool placedVertexIn(const bandedPolygon& record, uint32_t i, double x, double y) const;
  bool recordVertexIn(const bandedPolygon& record, uint32_t k, double x, double y) const;
  bool edgesCross(const bandedPolygon& record, double x, double y, std::vector<uint32_t>& stamps,
                  uint32_t& stamp) const;
  // The records whose boxes meet the candidate's in y and z, the same for a whole row.
  void rowRecords(const box3d_t& candidate, std::vector<uint32_t>& out) const;

  const std::vector<polygonRecord_t>& records_;
  const polygonRecord_t& placed_;
  std::vector<bandedPolygon> recordShapes_;
  bandedPolygon placedShape_;
  // The placed footprint's vertices in an order that samples the whole outline early: a
  // candidate deep inside a neighbour is decided after a few of them.
  std::vector<uint32_t> sampleOrder_;
  std::vector<vec3d_t> recordLow_, recordHigh_;
};
