#pragma once
// 4x4 matrices in OpenGL's column order, and 3D transforms that cache their adjugate.

#include "vec3d.h"

#include <cmath>
#include <cstdint>

struct matrix4d_t {
  // Row r, column c is at 4c + r: the layout OpenGL takes.
  double m[16];

  explicit matrix4d_t(double value = 1.0) { setScalar(value); }

  void setScalar(double value) {
    for (double& e : m) e = 0;
    m[0] = m[5] = m[10] = m[15] = value;
  }
  double& at(int row, int col) { return m[4 * col + row]; }
  double at(int row, int col) const { return m[4 * col + row]; }
  double* column(int c) { return m + 4 * c; }
  const double* column(int c) const { return m + 4 * c; }

  // The weight's reciprocal is taken unguarded: a point mapped to infinity comes out non-finite.
  vec3d_t transformPoint(const vec3d_t& p) const {
    const double w = 1.0 / (m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15]);
    return {(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12]) * w,
            (m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13]) * w,
            (m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]) * w};
  }

  // dst = b·a, the transform that applies a first, then b; dst may be a or b.
  static void multiply(matrix4d_t& dst, const matrix4d_t& a, const matrix4d_t& b) {
    double r[16];
    for (int c = 0; c < 4; ++c)
      for (int row = 0; row < 4; ++row) {
        double s = 0;
        for (int k = 0; k < 4; ++k) s += b.m[4 * k + row] * a.m[4 * c + k];
        r[4 * c + row] = s;
      }
    for (int i = 0; i < 16; ++i) dst.m[i] = r[i];
  }

  // out = row · m for a row of four values lying one column apart (a row of a matrix4d_t), as
  // out[4i] = Σk row[4k] · m(k, i).
  void multiplyVector(const double* row, double* out) const {
    double r[4];
    for (int i = 0; i < 4; ++i) {
      r[i] = 0;
      for (int k = 0; k < 4; ++k) r[i] += row[4 * k] * at(k, i);
    }
    for (int i = 0; i < 4; ++i) out[4 * i] = r[i];
  }

  void transpose() {
    for (int r = 0; r < 4; ++r)
      for (int c = r + 1; c < 4; ++c) {
        const double t = at(r, c);
        at(r, c) = at(c, r);
        at(c, r) = t;
      }
  }

  // The inverse times the determinant: the same projective map as the inverse, defined always.
  matrix4d_t adjugate() const;
};

// A 3D transform with its adjugate computed on first use and kept until the matrix changes.
class transform3d_t {
 public:
  transform3d_t() = default;
  explicit transform3d_t(const matrix4d_t& m) : matrix_(m) {}

  const matrix4d_t& matrix() const { return matrix_; }
  void setMatrix(const matrix4d_t& m) {
    matrix_ = m;
    adjugateValid_ = false;
  }
  bool hasCachedAdjugate() const { return adjugateValid_ != 0; }

  // The cached adjugate, which maps as the inverse does.
  const matrix4d_t& inverse() const {
    if (!adjugateValid_) {
      adjugate_ = matrix_.adjugate();
      adjugateValid_ = 1;
    }
    return adjugate_;
  }

  // dst receives other·this: this applied first, then other.
  void multiply(transform3d_t& dst, const transform3d_t& other) const {
    matrix4d_t product;
    matrix4d_t::multiply(product, matrix_, other.matrix_);
    dst.setMatrix(product);
  }

  // The matrix and its cached adjugate exchanged: the inverse map, with the original matrix as
  // its own inverse, so no rounding enters either way.
  transform3d_t inverted() const {
    transform3d_t t;
    t.matrix_ = inverse();
    t.adjugate_ = matrix_;
    t.adjugateValid_ = 1;
    return t;
  }

  static transform3d_t translation(const vec3d_t& v) {
    matrix4d_t m(1.0);
    m.m[12] = v.x;
    m.m[13] = v.y;
    m.m[14] = v.z;
    return transform3d_t(m);
  }

  // Diagonal c, c, c, 1/c³ with c = |s|^¼ carrying the sign of s: after the homogeneous divide
  // the transform scales by c⁴.
  void setUniformScale(double s) {
    const double c = std::copysign(std::pow(std::fabs(s), 0.25), s);
    matrix4d_t m(0.0);
    m.m[0] = m.m[5] = m.m[10] = c;
    m.m[15] = 1 / (c * c * c);
    setMatrix(m);
  }

  // The right-handed rotation by |v| radians about the direction of v.
  static transform3d_t rotation(const vec3d_t& v);

 private:
  matrix4d_t matrix_;
  mutable matrix4d_t adjugate_;
  mutable uint8_t adjugateValid_ = 0;
};
