#pragma once
// 3x3 matrices in column order holding 2D projective transforms, and 2D transforms that cache
// their adjugate.

#include "vec2d.h"
#include "vec3d.h"

#include <cstdint>

struct matrix2_t {
  double m[4];  // column order: row r, column c at 2c + r

  double determinant() const { return m[0] * m[3] - m[2] * m[1]; }
};

struct matrix3d_t {
  // Row r, column c is at 3c + r: x' = m0 x + m3 y + m6, y' = m1 x + m4 y + m7, w = m2 x + m5 y +
  // m8.
  double m[9];

  explicit matrix3d_t(double value = 1.0) { setScalar(value); }

  void setScalar(double value) {
    for (double& e : m) e = 0;
    m[0] = m[4] = m[8] = value;
  }
  double& at(int row, int col) { return m[3 * col + row]; }
  double at(int row, int col) const { return m[3 * col + row]; }

  double determinant() const {
    return m[6] * m[1] * m[5] + m[2] * m[3] * m[7] + m[8] * m[0] * m[4] - m[4] * m[6] * m[2] -
           m[3] * m[1] * m[8] - m[5] * m[7] * m[0];
  }

  // Scales the matrix so that its determinant becomes 1; the projective map stays the same. A
  // singular matrix has no such scale and is left as it is.
  void normalizeDeterminant();

  // The 2x2 matrix left when row r and column c are struck out.
  matrix2_t minor2(int r, int c) const;
  // Rows r1, r2 of columns c1, c2.
  matrix2_t columnPair(int c1, int c2, int r1, int r2) const;
  matrix3d_t cofactors() const;
  matrix3d_t transposed() const;
  void transposeCopy(matrix3d_t& dst) const { dst = transposed(); }
  // The inverse times the determinant: the same projective map as the inverse.
  matrix3d_t adjugate() const { return cofactors().transposed(); }

  // Image of a point, divided by its homogeneous weight (unguarded).
  vec2d_t transformPoint2d(const vec2d_t& p) const {
    const double w = m[2] * p.x + m[5] * p.y + m[8];
    return {(m[0] * p.x + m[3] * p.y + m[6]) / w, (m[1] * p.x + m[4] * p.y + m[7]) / w};
  }
  // Mᵀ·L: a homogeneous line of the target frame expressed in the source frame.
  vec3d_t transposeTimesVector(const vec3d_t& l) const {
    return {m[0] * l.x + m[1] * l.y + m[2] * l.z, m[3] * l.x + m[4] * l.y + m[5] * l.z,
            m[6] * l.x + m[7] * l.y + m[8] * l.z};
  }
};

// b·a of two column-order matrices: the transform that applies a first. Read as row-major arrays
// the same nine doubles give the row-major product a·b, so callers of either layout share it.
matrix3d_t matrix3Product(const matrix3d_t& a, const matrix3d_t& b);
// As matrix3Product, written into out (which may be a or b).
void matrix3ProductInto(const matrix3d_t& a, const matrix3d_t& b, matrix3d_t& out);
// out[3k] = Σn m(row n, column k)·v[n] for k = 0, 1, 2: the row vector v times m, written into
// every third double of out.
void matrix3ColumnProduct(const matrix3d_t& m, const double* v, double* out);

// A 2D projective transform with its adjugate computed on first use and kept until the matrix is
// rebuilt; path segments are transformed through it.
class transform2d_t {
 public:
  transform2d_t() = default;
  explicit transform2d_t(const matrix3d_t& m) : matrix_(m) {}

  const matrix3d_t& matrix() const { return matrix_; }
  void setMatrix(const matrix3d_t& m) {
    matrix_ = m;
    adjugateValid_ = false;
  }
  bool hasCachedAdjugate() const { return adjugateValid_ != 0; }

  const matrix3d_t& adjugate() const {
    if (!adjugateValid_) {
      adjugate_ = matrix_.adjugate();
      adjugateValid_ = 1;
    }
    return adjugate_;
  }

 private:
  matrix3d_t matrix_;
  mutable matrix3d_t adjugate_;
  mutable uint8_t adjugateValid_ = 0;
};
