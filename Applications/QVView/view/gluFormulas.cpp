/*
 * Builds camera and projection matrices and maps points between object and window space with them.
 * projectPoint applies modelview, then projection, then the divide by w and the viewport;
 * unprojectPoint runs the same chain backwards through the adjugate of the combined matrix. All
 * functions are stateless, and the two mappings leave their output untouched when they return
 * false.
 */
#include "gluFormulas.h"

#include "geometryConstants.h"

#include <cmath>

namespace {

// m · (x, y, z, w) for a column-order matrix.
void transformColumn(const matrix4d_t& m, const double in[4], double out[4]) {
  for (int r = 0; r < 4; ++r)
    out[r] = m.at(r, 0) * in[0] + m.at(r, 1) * in[1] + m.at(r, 2) * in[2] + m.at(r, 3) * in[3];
}

// A zero vector comes back as it is, which avoids 0 / 0.
vec3d_t unitOrZero(vec3d_t v) {
  const double n = std::sqrt(v.lengthSquared());
  return n == 0 ? v : v / n;
}

}  // namespace

// `up` need not be a unit vector or perpendicular to the view, but must not be parallel to it: the
// side vector would be zero and the matrix singular. From eye (0, 0, 10) towards the origin with
// up y, the rows are the x, y and z axes and the origin lands at z = -10.
matrix4d_t lookAtMatrix(const vec3d_t& eye, const vec3d_t& target, const vec3d_t& up) {
  const vec3d_t forward = unitOrZero(target - eye);
  vec3d_t side;
  forward.crossProduct(up, side);
  side = unitOrZero(side);
  vec3d_t upward;
  side.crossProduct(forward, upward);
  matrix4d_t m(1.0);
  const vec3d_t rows[3] = {side, upward, -forward};
  for (int r = 0; r < 3; ++r) {
    m.at(r, 0) = rows[r].x;
    m.at(r, 1) = rows[r].y;
    m.at(r, 2) = rows[r].z;
    m.at(r, 3) = -rows[r].dot(eye);
  }
  return m;
}

matrix4d_t perspectiveMatrix(double fovyDegrees, double aspect, double zNear, double zFar) {
  const double radians = fovyDegrees / 2 * piConstant / 180;
  const double deltaZ = zFar - zNear;
  const double sine = std::sin(radians);
  matrix4d_t m(1.0);
  if (deltaZ == 0 || sine == 0 || aspect == 0) return m;
  const double cotangent = std::cos(radians) / sine;
  m.at(0, 0) = cotangent / aspect;
  m.at(1, 1) = cotangent;
  m.at(2, 2) = -(zFar + zNear) / deltaZ;
  // Makes w equal to -z, so the 1 left from the identity must also be cleared below. With near 1
  // and far 3, z = -1 maps to depth -1 and z = -3 to 3 / 3 = 1.
  m.at(3, 2) = -1;
  m.at(2, 3) = -2 * zNear * zFar / deltaZ;
  m.at(3, 3) = 0;
  return m;
}

// Opposite bounds must differ, as each difference is a divisor. Left 0 and right 200 give a scale
// of 0.01 and an offset of -1, so 0 maps to -1 and 200 to 1.
matrix4d_t orthoMatrix(double left, double right, double bottom, double top, double zNear,
                       double zFar) {
  matrix4d_t m(1.0);
  m.at(0, 0) = 2 / (right - left);
  m.at(1, 1) = 2 / (top - bottom);
  m.at(2, 2) = -2 / (zFar - zNear);
  m.at(0, 3) = -(right + left) / (right - left);
  m.at(1, 3) = -(top + bottom) / (top - bottom);
  m.at(2, 3) = -(zFar + zNear) / (zFar - zNear);
  return m;
}

bool projectPoint(const vec3d_t& object, const matrix4d_t& modelview,
                  const matrix4d_t& projection, const int viewport[4], vec3d_t& window) {
  const double in[4] = {object.x, object.y, object.z, 1.0};
  double eye[4];
  double clip[4];
  transformColumn(modelview, in, eye);
  transformColumn(projection, eye, clip);
  if (clip[3] == 0.0) return false;
  double ndc[3];
  // Moves -1 … 1 to 0 … 1, so a point in the centre of an 800 wide viewport starting at 0 lands at
  // x = 400.
  for (int i = 0; i < 3; ++i) ndc[i] = (clip[i] / clip[3]) * 0.5 + 0.5;
  window = {ndc[0] * viewport[2] + viewport[0], ndc[1] * viewport[3] + viewport[1], ndc[2]};
  return true;
}

bool unprojectPoint(const vec3d_t& window, const matrix4d_t& modelview,
                    const matrix4d_t& projection, const int viewport[4], vec3d_t& object) {
  matrix4d_t combined;
  matrix4d_t::multiply(combined, modelview, projection);
  const matrix4d_t adjugate = combined.adjugate();
  double determinant = 0;
  // A matrix times its adjugate is the determinant times the identity, so the first row times the
  // first column is enough.
  for (int k = 0; k < 4; ++k) determinant += combined.at(0, k) * adjugate.at(k, 0);
  if (determinant == 0) return false;
  const double in[4] = {((window.x - viewport[0]) / viewport[2]) * 2 - 1,
                        ((window.y - viewport[1]) / viewport[3]) * 2 - 1, window.z * 2 - 1, 1.0};
  double out[4];
  transformColumn(adjugate, in, out);
  // The adjugate is the inverse times the determinant; the divide by w takes the factor out.
  if (out[3] == 0.0) return false;
  object = {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
  return true;
}
