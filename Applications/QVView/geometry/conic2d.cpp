/*
 * Carries conics and point frames through 3x3 maps by matrix products, with the adjugate wherever
 * an inverse is needed. The adjugate is the inverse times the determinant, so nothing is divided:
 * a conic means the same at any scale, and the map builders take the leftover factor out with
 * normalizeDeterminant. The builders from point pairs go from the source points to a common frame
 * and from there to the target points.
 */
#include "conic2d.h"

#include "twoDsegm.h"

#include <cmath>

namespace {

// adjᵀ·C·adj with C the symmetric matrix of the conic; rounding leaves the result slightly
// unsymmetric, so the off-diagonal pairs are averaged.
conic2d_t congruence(const conic2d_t& c, const matrix3d_t& adj) {
  matrix3d_t q(0.0);
  q.at(0, 0) = c.A;
  q.at(0, 1) = q.at(1, 0) = c.B;
  q.at(1, 1) = c.C;
  q.at(0, 2) = q.at(2, 0) = c.D;
  q.at(1, 2) = q.at(2, 1) = c.E;
  q.at(2, 2) = c.F;
  const matrix3d_t r = matrix3Product(adj, matrix3Product(q, adj.transposed()));
  conic2d_t out;
  out.A = r.at(0, 0);
  out.C = r.at(1, 1);
  out.F = r.at(2, 2);
  out.B = (r.at(0, 1) + r.at(1, 0)) / 2;
  out.D = (r.at(0, 2) + r.at(2, 0)) / 2;
  out.E = (r.at(1, 2) + r.at(2, 1)) / 2;
  return out;
}

}  // namespace

conic2d_t conic2d_t::throughHomography(const matrix3d_t& h, const conic2d_t& conic) {
  return congruence(conic, h.adjugate());
}

conic2d_t conic2d_t::transformed(const conic2d_t& conic, const transform2d_t& t) {
  return congruence(conic, t.adjugate());
}

vec2d_t conic2d_t::center() const {
  // A circle of radius 1 around (1, 0) has A = C = 1, D = -1 and the rest 0, which gives (1, 0)
  // over a determinant of 1. The floor is positive whichever sign the small determinant had.
  double delta = quadraticDeterminant();
  if (std::fabs(delta) < 0x1p-104) delta = 0x1p-104;
  return homogeneousToPoint2d(B * E - C * D, B * D - A * E, delta);
}

transform2d_t linearMapFromAxes(const vec2d_t& u, const vec2d_t& v) {
  matrix3d_t m(1.0);
  m.at(0, 0) = u.x;
  m.at(1, 0) = u.y;
  m.at(0, 1) = v.x;
  m.at(1, 1) = v.y;
  m.normalizeDeterminant();
  return transform2d_t(m);
}

matrix3d_t threePointFrame(const vec2d_t& p, const vec2d_t& q, const vec2d_t& r) {
  matrix3d_t m(1.0);
  m.at(0, 0) = q.x - p.x;
  m.at(1, 0) = q.y - p.y;
  m.at(0, 1) = r.x - p.x;
  m.at(1, 1) = r.y - p.y;
  m.at(0, 2) = p.x;
  m.at(1, 2) = p.y;
  return m;
}

transform2d_t homographyFromPairs(const vec2d_t p[3], const vec2d_t q[3]) {
  const matrix3d_t from = threePointFrame(p[0], p[1], p[2]);
  const matrix3d_t to = threePointFrame(q[0], q[1], q[2]);
  matrix3d_t m = matrix3Product(from.adjugate(), to);
  m.normalizeDeterminant();
  return transform2d_t(m);
}

namespace {

// The projective map taking the corners (1,0,0), (0,1,0), (0,0,1) and (1,1,1) to the four points.
matrix3d_t fourPointBasis(const vec2d_t p[4]) {
  matrix3d_t m(1.0);
  for (int k = 0; k < 3; ++k) {
    m.at(0, k) = p[k].x;
    m.at(1, k) = p[k].y;
    m.at(2, k) = 1;
  }
  const matrix3d_t adj = m.adjugate();
  const vec2d_t w = p[3];
  double lambda[3];
  // The weights make the three columns add up to p[3], times the determinant. For (0, 0), (1, 0),
  // (0, 1), (1, 1) they are -1, 1, 1. If p[3] lies on a line through two of the others, a weight
  // is 0 and the map is singular.
  for (int k = 0; k < 3; ++k) lambda[k] = adj.at(k, 0) * w.x + adj.at(k, 1) * w.y + adj.at(k, 2);
  for (int k = 0; k < 3; ++k)
    for (int r = 0; r < 3; ++r) m.at(r, k) *= lambda[k];
  return m;
}

}  // namespace

transform2d_t homographyFromFourPairs(const vec2d_t p[4], const vec2d_t q[4]) {
  matrix3d_t m = matrix3Product(fourPointBasis(p).adjugate(), fourPointBasis(q));
  m.normalizeDeterminant();
  return transform2d_t(m);
}
