/*
 * Does the 3x3 matrix arithmetic behind the 2D projective maps. An adjugate comes from
 * cofactors(), which signs the determinant of each minor2(), followed by transposed(). Products
 * are gathered in local arrays before anything is written, so input and output may share storage.
 */
#include "matrix3d.h"

#include <cmath>

void matrix3d_t::normalizeDeterminant() {
  const double det = determinant();
  if (det == 0 || !std::isfinite(det)) return;
  // Scaling by f multiplies a 3x3 determinant by f³, and a cube keeps the sign: det = -8 gives f =
  // -0.5, and -0.125 · -8 = 1.
  const double f = std::copysign(std::pow(std::fabs(det), -1.0 / 3.0), det);
  for (double& e : m) e *= f;
}

matrix2_t matrix3d_t::columnPair(int c1, int c2, int r1, int r2) const {
  return matrix2_t{{at(r1, c1), at(r2, c1), at(r1, c2), at(r2, c2)}};
}

matrix2_t matrix3d_t::minor2(int r, int c) const {
  // The two indices left over, in rising order: r = 1 leaves rows 0 and 2.
  const int r1 = r == 0 ? 1 : 0, r2 = r == 2 ? 1 : 2;
  const int c1 = c == 0 ? 1 : 0, c2 = c == 2 ? 1 : 2;
  return columnPair(c1, c2, r1, r2);
}

matrix3d_t matrix3d_t::cofactors() const {
  matrix3d_t c(0.0);
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) {
      const double d = minor2(r, k).determinant();
      c.at(r, k) = (r + k) % 2 == 0 ? d : -d;
    }
  return c;
}

matrix3d_t matrix3d_t::transposed() const {
  matrix3d_t t(0.0);
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) t.at(r, k) = at(k, r);
  return t;
}

void matrix3ProductInto(const matrix3d_t& a, const matrix3d_t& b, matrix3d_t& out) {
  double r[9];
  for (int c = 0; c < 3; ++c)
    for (int row = 0; row < 3; ++row) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += b.m[3 * k + row] * a.m[3 * c + k];
      r[3 * c + row] = s;
    }
  for (int i = 0; i < 9; ++i) out.m[i] = r[i];
}

matrix3d_t matrix3Product(const matrix3d_t& a, const matrix3d_t& b) {
  matrix3d_t out(0.0);
  matrix3ProductInto(a, b, out);
  return out;
}

void matrix3ColumnProduct(const matrix3d_t& m, const double* v, double* out) {
  double r[3];
  for (int k = 0; k < 3; ++k) r[k] = m.at(0, k) * v[0] + m.at(1, k) * v[1] + m.at(2, k) * v[2];
  for (int k = 0; k < 3; ++k) out[3 * k] = r[k];
}
