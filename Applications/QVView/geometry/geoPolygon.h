#pragma once
// Polygons of the 2D kit (footprints of models and cuts), closed implicitly, with hull and
// clean-up of collinear points.

#include "geoPoint2d.h"
#include "geoSegment2d.h"
#include "vec2d.h"

#include <cmath>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

template <class Point>
class qvGeoTemplatePoly : public std::vector<Point> {
 public:
  qvGeoTemplatePoly() = default;
  virtual ~qvGeoTemplatePoly() = default;
  qvGeoTemplatePoly(const qvGeoTemplatePoly&) = default;
  qvGeoTemplatePoly(qvGeoTemplatePoly&&) noexcept = default;
  qvGeoTemplatePoly& operator=(const qvGeoTemplatePoly&) = default;
  qvGeoTemplatePoly& operator=(qvGeoTemplatePoly&&) noexcept = default;

  size_t nextIndex(size_t i) const { return this->empty() ? 0 : (i + 1) % this->size(); }

  // Three points at least and an area of 0.05 or more: thinner footprints count as lines.
  virtual bool hasArea() const {
    const size_t n = this->size();
    if (n < 3) return false;
    double twice = 0;
    for (size_t i = 0; i < n; ++i) {
      const Point& p = (*this)[i];
      const Point& q = (*this)[nextIndex(i)];
      twice += p.x * q.y - q.x * p.y;
    }
    return std::fabs(twice / 2) >= 0.05;
  }
};

class qvGeoPolygon : public qvGeoTemplatePoly<qvGeoFpoint2d> {
 public:
  qvGeoPolygon() = default;

  bool hasArea() const override { return qvGeoTemplatePoly<qvGeoFpoint2d>::hasArea(); }

  qvGeoPolygon translated(const qvGeoFpoint2d& offset) const;

  // The smallest and largest x and y of the points; for no points the minimum is the largest
  // double and the maximum the smallest, so that any point widens it.
  qvGeoFrect2d boundingRect() const;

  // Erases every point whose neighbours make a triangle of twice-area below tol with it; false
  // when fewer than three points are or remain.
  bool removeCollinear(double tol);

  // Appends the counter-clockwise hull of the points to out (not cleared first), starting with
  // the first point of smallest x; false for fewer than three points. copyFirst only chooses
  // whether the points are read through a temporary copy.
  bool convexHull(qvGeoPolygon& out, bool copyFirst) const;
};

// Of a cloud of points, the positions (ascending) of those that may lie on the boundary of its
// convex hull: every point but those inside it by more than rounding. The farthest point
// outside a line through two boundary points lies on the boundary, so convexHull finds the
// same hull among these alone.
std::vector<size_t> hullBoundaryCandidates(std::span<const vec2d_t> points);
// The same for `count` points that pointAt gives by position, asked for again rather than held:
// a large cloud is read twice and only the points near its outline are kept.
std::vector<size_t> hullBoundaryCandidates(size_t count,
                                           const std::function<vec2d_t(size_t)>& pointAt);

