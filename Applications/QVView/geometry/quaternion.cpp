/*
 * Builds a quaternion from two arcball points and turns quaternions into transposed rotation
 * matrices.
 */
#include "quaternion.h"

#include <algorithm>
#include <cmath>

transform3d_t qvUnitQuaternion::toTransform() const {
  matrix4d_t r(1.0);
  // These formulas need unit length, which nothing here enforces.
  r.at(0, 0) = 1 - 2 * y * y - 2 * z * z;
  r.at(1, 1) = 1 - 2 * z * z - 2 * x * x;
  r.at(2, 2) = 1 - 2 * x * x - 2 * y * y;
  r.at(0, 1) = 2 * x * y - 2 * w * z;
  r.at(1, 0) = 2 * x * y + 2 * w * z;
  r.at(0, 2) = 2 * x * z + 2 * w * y;
  r.at(2, 0) = 2 * x * z - 2 * w * y;
  r.at(1, 2) = 2 * y * z - 2 * w * x;
  r.at(2, 1) = 2 * y * z + 2 * w * x;
  matrix4d_t t(0.0);
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) t.at(row, col) = r.at(col, row);
  return transform3d_t(t);
}

qvUnitQuaternion arcballRotation(const vec3d_t& a, const vec3d_t& b, double radius) {
  vec3d_t axis;
  b.crossProduct(a, axis);
  // Coinciding points give no axis to normalize; any serves, as sp is then 0.
  if (std::fabs(axis.x) < 1e-7 && std::fabs(axis.y) < 1e-7 && std::fabs(axis.z) < 1e-7)
    axis = {1, 0, 0};
  // Half the chord over the radius is the sine of half the angle: 90 degrees apart gives 0.707, so
  // phi is 45. Clamping keeps asin from NaN.
  const double s = std::clamp(std::sqrt((a - b).lengthSquared()) / (2 * radius), -1.0, 1.0);
  const double phi = std::asin(s);
  axis.normalize();
  const double sp = std::sin(phi);
  return qvUnitQuaternion(std::cos(phi), sp * axis.x, sp * axis.y, sp * axis.z);
}
