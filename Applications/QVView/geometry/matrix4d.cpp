/*
 * Computes the adjugate of a 4x4 matrix and builds rotations from a vector that holds both axis
 * and angle. The adjugate takes no division, so a singular matrix gives a result too. A rotation
 * is set up as a unit quaternion, which then supplies the transform.
 */
#include "matrix4d.h"

#include "quaternion.h"

#include <cmath>

matrix4d_t matrix4d_t::adjugate() const {
  // Cofactor expansion through the 2x2 minors of the upper and lower row pairs.
  const double a0 = at(0, 0) * at(1, 1) - at(0, 1) * at(1, 0);
  const double a1 = at(0, 0) * at(1, 2) - at(0, 2) * at(1, 0);
  const double a2 = at(0, 0) * at(1, 3) - at(0, 3) * at(1, 0);
  const double a3 = at(0, 1) * at(1, 2) - at(0, 2) * at(1, 1);
  const double a4 = at(0, 1) * at(1, 3) - at(0, 3) * at(1, 1);
  const double a5 = at(0, 2) * at(1, 3) - at(0, 3) * at(1, 2);
  // The b values take the column pairs in the same order as the a values (01, 02, 03, 12, 13, 23),
  // but from rows 2 and 3.
  const double b0 = at(2, 0) * at(3, 1) - at(2, 1) * at(3, 0);
  const double b1 = at(2, 0) * at(3, 2) - at(2, 2) * at(3, 0);
  const double b2 = at(2, 0) * at(3, 3) - at(2, 3) * at(3, 0);
  const double b3 = at(2, 1) * at(3, 2) - at(2, 2) * at(3, 1);
  const double b4 = at(2, 1) * at(3, 3) - at(2, 3) * at(3, 1);
  const double b5 = at(2, 2) * at(3, 3) - at(2, 3) * at(3, 2);

  matrix4d_t r(0.0);
  // Entry (r, c) receives the cofactor of (c, r), so no transposing follows. For the diagonal 2,
  // 2, 2, 1, b5 = 2 gives r(0, 0) = 4 and a0 = 4 gives r(3, 3) = 8: x maps to 4x/8, as under the
  // inverse.
  r.at(0, 0) = +at(1, 1) * b5 - at(1, 2) * b4 + at(1, 3) * b3;
  r.at(1, 0) = -at(1, 0) * b5 + at(1, 2) * b2 - at(1, 3) * b1;
  r.at(2, 0) = +at(1, 0) * b4 - at(1, 1) * b2 + at(1, 3) * b0;
  r.at(3, 0) = -at(1, 0) * b3 + at(1, 1) * b1 - at(1, 2) * b0;
  r.at(0, 1) = -at(0, 1) * b5 + at(0, 2) * b4 - at(0, 3) * b3;
  r.at(1, 1) = +at(0, 0) * b5 - at(0, 2) * b2 + at(0, 3) * b1;
  r.at(2, 1) = -at(0, 0) * b4 + at(0, 1) * b2 - at(0, 3) * b0;
  r.at(3, 1) = +at(0, 0) * b3 - at(0, 1) * b1 + at(0, 2) * b0;
  r.at(0, 2) = +at(3, 1) * a5 - at(3, 2) * a4 + at(3, 3) * a3;
  r.at(1, 2) = -at(3, 0) * a5 + at(3, 2) * a2 - at(3, 3) * a1;
  r.at(2, 2) = +at(3, 0) * a4 - at(3, 1) * a2 + at(3, 3) * a0;
  r.at(3, 2) = -at(3, 0) * a3 + at(3, 1) * a1 - at(3, 2) * a0;
  r.at(0, 3) = -at(2, 1) * a5 + at(2, 2) * a4 - at(2, 3) * a3;
  r.at(1, 3) = +at(2, 0) * a5 - at(2, 2) * a2 + at(2, 3) * a1;
  r.at(2, 3) = -at(2, 0) * a4 + at(2, 1) * a2 - at(2, 3) * a0;
  r.at(3, 3) = +at(2, 0) * a3 - at(2, 1) * a1 + at(2, 2) * a0;
  return r;
}

transform3d_t transform3d_t::rotation(const vec3d_t& v) {
  const double theta = std::sqrt(v.lengthSquared());
  vec3d_t axis = v;
  axis.normalize();
  // The quaternion of -θ gives the inverse rotation, whose transpose is the rotation by θ.
  const double s = std::sin(-theta / 2);
  qvUnitQuaternion q;
  // A quaternion holds half the angle: v = (0, 0, π) gives w = cos(-π/2) = 0 and z = sin(-π/2) =
  // -1.
  q.w = std::cos(-theta / 2);
  q.x = s * axis.x;
  q.y = s * axis.y;
  q.z = s * axis.z;
  return q.toTransform();
}
