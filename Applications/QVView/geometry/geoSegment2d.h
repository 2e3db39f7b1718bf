#pragma once
// Segments and axis-aligned rectangles of the 2D kit, with their crossing tests.

#include "geoLine2d.h"
#include "geoPoint2d.h"

#include <cstdint>

class qvGeoFsegm2D {
 public:
  qvGeoFpoint2d p1;
  qvGeoFpoint2d p2;

  qvGeoFsegm2D(const qvGeoFpoint2d& a, const qvGeoFpoint2d& b)
      : p1(a), p2(b), degenerate_(a.equals(b)) {}
  virtual ~qvGeoFsegm2D() = default;

  // True when the end points are equal within 1e-7, as they were at construction.
  bool isDegenerate() const { return degenerate_ != 0; }
  qvGeoLine2d line() const { return qvGeoLine2d::throughPoints(p1, p2); }

  // True when each segment's ends lie on both sides of the other's line and the lines are not
  // parallel; then out receives the crossing. An end exactly on the other line counts as the
  // non-positive side. The test is exact: the tolerance callers pass is not used.
  bool intersects(const qvGeoFsegm2D& other, qvGeoFpoint2d& out, double tolerance = 0) const;

 private:
  uint8_t degenerate_;
};

class qvGeoFrect2d {
 public:
  double xmin = 0;
  double ymin = 0;
  double xmax = 0;
  double ymax = 0;

  qvGeoFrect2d() = default;
  qvGeoFrect2d(double x0, double y0, double x1, double y1)
      : xmin(x0), ymin(y0), xmax(x1), ymax(y1) {}
  virtual ~qvGeoFrect2d() = default;

  // Strictly inside: a point on a side is outside.
  bool contains(const qvGeoFpoint2d& p) const {
    return xmin < p.x && p.x < xmax && ymin < p.y && p.y < ymax;
  }

  // How many times the segment p-q crosses the rectangle's sides (0, 1 or 2) and where, the
  // crossing nearer p first.
  int segmentCrossings(const qvGeoFpoint2d& p, const qvGeoFpoint2d& q, qvGeoFpoint2d& first,
                       qvGeoFpoint2d& second) const;
};
