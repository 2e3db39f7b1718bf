#pragma once
// The indexed placement scan: the records in a grid of cells, footprint edges in bands of y, so
// that a candidate meets only the neighbours and edges that can decide it. Every decision is
// still taken by the same comparisons as the plain scan, which is why both find the same place.

#include "placement.h"

#include <cstdint>
#include <vector>

// The placed box moved by (x, y, 0).
inline box3d_t movedBox(const box3d_t& box, double x, double y) {
  box3d_t moved = box;
  moved.sum = moved.sum + vec3d_t{x, y, 0} * 2;
  return moved;
}

// Whether the edge p-q counts for v in the crossing count of footprintsOverlap.
bool placementCrossing(const qvGeoFpoint2d& v, const qvGeoFpoint2d& p, const qvGeoFpoint2d& q);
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
    std::vector<std::vector<uint32_t>> edgesOfBand;
    // Far or undefined points (offsets of parallel edges) are compared whole, as the plain
    // scan does, since the bands' rounding margins are sized for table coordinates.
    bool wholeOnly = false;

    void build(const qvGeoPolygon& p);
    int bandOf(double y) const;
  };

  bool overlaps(const bandedPolygon& record, double x, double y,
                std::vector<uint32_t>& stamps, uint32_t& stamp) const;
  bool placedVertexInside(const bandedPolygon& record, double x, double y) const;
  bool recordVertexInside(const bandedPolygon& record, double x, double y) const;
  bool edgesCross(const bandedPolygon& record, double x, double y, std::vector<uint32_t>& stamps,
                  uint32_t& stamp) const;
  void neighbours(const box3d_t& box, std::vector<uint32_t>& out,
                  std::vector<uint32_t>& seen, uint32_t stamp) const;

  const std::vector<polygonRecord_t>& records_;
  const polygonRecord_t& placed_;
  std::vector<bandedPolygon> recordShapes_;
  bandedPolygon placedShape_;
  // The placed footprint's vertices in an order that samples the whole outline early: a
  // candidate deep inside a neighbour is decided after a few of them.
  std::vector<uint32_t> sampleOrder_;

  double cellSize_ = 10;
  double gridX0_ = 0, gridY0_ = 0;
  int gridColumns_ = 0, gridRows_ = 0;
  std::vector<std::vector<uint32_t>> cells_;
};
