#pragma once
// A point of the 2D kit (footprints, rubber bands, placements) with an optional owned attachment.

#include "geometryConstants.h"

#include <cmath>
#include <memory>
#include <utility>

// Base of whatever a caller hangs on a point; the point deletes it with itself.
class qvGeoPointAttachment {
 public:
  virtual ~qvGeoPointAttachment() = default;
};

class qvGeoFpoint2d {
 public:
  double x = undefinedCoordinate;
  double y = undefinedCoordinate;

  qvGeoFpoint2d() = default;
  virtual ~qvGeoFpoint2d() = default;

  static qvGeoFpoint2d fromXY(double px, double py) {
    qvGeoFpoint2d p;
    p.x = px;
    p.y = py;
    return p;
  }

  // A copy takes the coordinates only: an attachment belongs to one point.
  qvGeoFpoint2d(const qvGeoFpoint2d& o) : x(o.x), y(o.y) {}
  qvGeoFpoint2d& operator=(const qvGeoFpoint2d& o) { return assign(o); }
  qvGeoFpoint2d(qvGeoFpoint2d&& o) noexcept = default;
  qvGeoFpoint2d& operator=(qvGeoFpoint2d&& o) noexcept = default;

  qvGeoFpoint2d& assign(const qvGeoFpoint2d& o) {
    x = o.x;
    y = o.y;
    attachment_.reset();
    return *this;
  }

  void translate(const qvGeoFpoint2d& o) {
    x += o.x;
    y += o.y;
    attachment_.reset();
  }

  bool equals(const qvGeoFpoint2d& o) const { return isNear(o, 1e-7); }
  bool isNear(const qvGeoFpoint2d& o, double tol) const {
    return std::fabs(x - o.x) <= tol && std::fabs(y - o.y) <= tol;
  }
  static bool pointsNear(const qvGeoFpoint2d& p, const qvGeoFpoint2d& q, double tol) {
    return p.isNear(q, tol);
  }

  // Counter-clockwise rotation about the origin.
  qvGeoFpoint2d rotated(double sine, double cosine) const {
    return fromXY(x * cosine - y * sine, x * sine + y * cosine);
  }
  qvGeoFpoint2d rotatedByAngle(double angle, bool inRadians) const {
    if (!inRadians) angle *= 0.017453292519943295;
    return rotated(std::sin(angle), std::cos(angle));
  }

  // Nothing of the kit attaches anything; other subsystems may, and the point owns what they hang.
  void attach(std::unique_ptr<qvGeoPointAttachment> a) { attachment_ = std::move(a); }
  qvGeoPointAttachment* attachment() const { return attachment_.get(); }

 private:
  std::unique_ptr<qvGeoPointAttachment> attachment_;
};
