#pragma once
// Quaternions of the view's rotations, and the arcball rotation between two sphere points.

#include "matrix4d.h"

// (w, x, y, z), scalar part first.
struct qvQuaternion {
  double w = 1;
  double x = 0;
  double y = 0;
  double z = 0;
};

struct qvUnitQuaternion : qvQuaternion {
  qvUnitQuaternion() = default;
  qvUnitQuaternion(double qw, double qx, double qy, double qz) : qvQuaternion{qw, qx, qy, qz} {}
  virtual ~qvUnitQuaternion() = default;
  qvUnitQuaternion(const qvUnitQuaternion&) = default;
  qvUnitQuaternion& operator=(const qvUnitQuaternion&) = default;

  // The transpose of the quaternion's rotation matrix: the inverse rotation for a unit quaternion.
  virtual transform3d_t toTransform() const;
};

// The rotation carrying sphere point a to sphere point b of an arcball of the given radius, as the
// rotate-camera tool turns the view.
qvUnitQuaternion arcballRotation(const vec3d_t& a, const vec3d_t& b, double radius);
