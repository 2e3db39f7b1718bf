#pragma once
// A 2D line a x + b y + c = 0 kept with a² + b² = 1, so that its value is a signed distance.

#include "geoPoint2d.h"
#include "geometryConstants.h"

#include <cmath>
#include <cstdint>

class qvGeoLine2d {
 public:
  qvGeoLine2d() = default;
  qvGeoLine2d(double a, double b, double c) : a_(a), b_(b), c_(c) { normalize(); }
  virtual ~qvGeoLine2d() = default;

  // The left side of the direction p to q is positive.
  static qvGeoLine2d throughPoints(const qvGeoFpoint2d& p, const qvGeoFpoint2d& q) {
    const double a = p.y - q.y, b = q.x - p.x;
    return qvGeoLine2d(a, b, -a * q.x - b * q.y);
  }

  // A line whose (a, b) is too short to have a direction becomes invalid and keeps its numbers.
  bool normalize() {
    const double n = std::sqrt(a_ * a_ + b_ * b_);
    if (!(n > 1e-6)) {
      valid_ = 0;
      return false;
    }
    if (std::fabs(n - 1) > 1e-18) {
      a_ /= n;
      b_ /= n;
      c_ /= n;
    }
    valid_ = 1;
    return true;
  }

  double a() const { return a_; }
  double b() const { return b_; }
  double c() const { return c_; }
  bool isValid() const { return valid_ != 0; }

  double signedDistance(const qvGeoFpoint2d& p) const {
    return valid_ ? a_ * p.x + b_ * p.y + c_ : undefinedCoordinate;
  }
  // A point on the line is not on the positive side.
  bool isOnPositiveSide(const qvGeoFpoint2d& p) const { return a_ * p.x + b_ * p.y + c_ > 0; }
  bool isHorizontal(double tol) const { return valid_ && std::fabs(a_) <= tol; }
  double xAtY(double y) const {
    return isHorizontal(1e-6) ? undefinedCoordinate : -(b_ * y + c_) / a_;
  }

  // The undefined point when the lines are parallel within tol.
  qvGeoFpoint2d intersection(const qvGeoLine2d& o, double tol) const {
    const double det = a_ * o.b_ - o.a_ * b_;
    if (!(std::fabs(det) > tol)) return qvGeoFpoint2d();
    return crossingPoint(o, det);
  }
  // A fixed threshold of 1e-12 (1e-7 × 1e-5) decides, whatever tolerance callers have at hand.
  static bool notParallel(const qvGeoLine2d& l1, const qvGeoLine2d& l2) {
    return std::fabs(l1.a_ * l2.b_ - l2.a_ * l1.b_) > 1e-12;
  }
  static qvGeoFpoint2d intersectLines(const qvGeoLine2d& l1, const qvGeoLine2d& l2) {
    if (!notParallel(l1, l2)) return qvGeoFpoint2d();
    return l1.crossingPoint(l2, l1.a_ * l2.b_ - l2.a_ * l1.b_);
  }

 private:
  qvGeoFpoint2d crossingPoint(const qvGeoLine2d& o, double det) const {
    return qvGeoFpoint2d::fromXY((b_ * o.c_ - o.b_ * c_) / det, (o.a_ * c_ - a_ * o.c_) / det);
  }

  double a_ = 0;
  double b_ = 0;
  double c_ = 0;
  uint8_t valid_ = 0;
};
