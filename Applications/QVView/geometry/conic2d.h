#pragma once
// Conics A x² + 2B xy + C y² + 2D x + 2E y + F = 0 and the 2D frame maps that carry arcs of
// ellipses through transforms exactly.

#include "matrix3d.h"
#include "vec2d.h"

struct conic2d_t {
  double A = 0;
  double C = 0;
  double B = 0;
  double D = 0;
  double E = 0;
  double F = 0;

  // The image of the conic under the map H.
  static conic2d_t throughHomography(const matrix3d_t& h, const conic2d_t& conic);
  // The image of the conic under the transform, through its cached adjugate.
  static conic2d_t transformed(const conic2d_t& conic, const transform2d_t& t);

  double quadraticDeterminant() const { return A * C - B * B; }
  double valueAt(double x, double y) const {
    return A * x * x + 2 * B * x * y + C * y * y + 2 * D * x + 2 * E * y + F;
  }
  // The centre, at infinity for a parabola; a determinant too small to divide by is floored.
  vec2d_t center() const;
};

// The linear map taking (1, 0) to u and (0, 1) to v, scaled to determinant 1.
transform2d_t linearMapFromAxes(const vec2d_t& u, const vec2d_t& v);
// The columns (q - p, r - p, p) of the affine map taking (0, 0), (1, 0), (0, 1) to p, q, r.
matrix3d_t threePointFrame(const vec2d_t& p, const vec2d_t& q, const vec2d_t& r);
// The affine map taking p[i] to q[i] for three pairs (and so the fourth parallelogram corners
// onto each other), scaled to determinant 1.
transform2d_t homographyFromPairs(const vec2d_t p[3], const vec2d_t q[3]);
// The projective map taking p[i] to q[i] for four pairs, scaled to determinant 1.
transform2d_t homographyFromFourPairs(const vec2d_t p[4], const vec2d_t q[4]);
