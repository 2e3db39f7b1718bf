#include "stripPieces.h"

#include <algorithm>
#include <cmath>

namespace {

// Far wider than the rounding of a float pipeline, far narrower than one triangle of a large
// model turns from its neighbour: only faces within a thousandth of edge-on are kept for it.
constexpr double kEdgeOnMargin = 1e-3;

double det3(double a, double b, double c, double d, double e, double f, double g, double h,
            double i) {
  return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// Vertex k of the strips laid end to end, as three floats from k times 3 on.
vec3d_t vertexAt(const float* xyz, int k) {
  const float* p = xyz + 3 * size_t(k);
  return {p[0], p[1], p[2]};
}

stripPiece_t pieceOf(const float* positions, const drawNormal_t* packed, int first, int count) {
  auto vertices = [&](int k) { return vertexAt(positions, k); };
  auto normals = [&](int k) { return drawNormalAt(packed, size_t(k)); };
  stripPiece_t piece;
  piece.first = first;
  piece.count = count;
  vec3d_t lo = vertices(first);
  vec3d_t hi = lo;
  for (int k = first; k < first + count; ++k) {
    const vec3d_t v = vertices(k);
    lo = {std::fmin(lo.x, v.x), std::fmin(lo.y, v.y), std::fmin(lo.z, v.z)};
    hi = {std::fmax(hi.x, v.x), std::fmax(hi.y, v.y), std::fmax(hi.z, v.z)};
  }
  piece.centre = (lo + hi) / 2;
  for (int k = first; k < first + count; ++k) {
    piece.radius =
        std::fmax(piece.radius, std::sqrt((vertices(k) - piece.centre).lengthSquared()));
  }
  // Each triangle's normal sits on the vertex that completes it.
  vec3d_t sum;
  for (int k = first + 2; k < first + count; ++k) sum = sum + normals(k);
  if (sum.lengthSquared() == 0) return piece;  // no face with an area: never left out
  sum.normalize();
  piece.axis = sum;
  double cosSpread = 1;
  bool firstOffset = true;
  for (int k = first + 2; k < first + count; ++k) {
    const vec3d_t n = normals(k);
    if (n.lengthSquared() == 0) continue;
    cosSpread = std::fmin(cosSpread, n.dot(sum));
    const double offset = (vertices(k) - piece.centre).dot(n);
    piece.offsetLow = firstOffset ? offset : std::fmin(piece.offsetLow, offset);
    piece.offsetHigh = firstOffset ? offset : std::fmax(piece.offsetHigh, offset);
    firstOffset = false;
  }
  piece.cosSpread = std::clamp(cosSpread, -1.0, 1.0);
  piece.sinSpread = std::sqrt(1 - piece.cosSpread * piece.cosSpread);
  return piece;
}

}  // namespace

std::vector<stripPiece_t> buildStripPieces(const float* positions, const drawNormal_t* normals,
                                           std::span<const int> firsts, std::span<const int> counts,
                                           int maxTriangles) {
  std::vector<stripPiece_t> pieces;
  const int step = std::max(2, maxTriangles - maxTriangles % 2);
  for (size_t s = 0; s < firsts.size(); ++s) {
    const int triangles = counts[s] - 2;
    for (int t = 0; t < triangles; t += step) {
      const int n = std::min(step, triangles - t);
      pieces.push_back(pieceOf(positions, normals, firsts[s] + t, n + 2));
    }
  }
  return pieces;
}

stripViewPoint_t stripViewPointOf(const matrix4d_t& modelToClip, bool frontIsClockwise) {
  // The window orientation of a triangle is the sign of the determinant of its corners' clip
  // x, y and w; expanding it over the rows x, y, w of the matrix gives the camera's point, the
  // common null vector of those rows.
  double r[3][4];
  const int rows[3] = {0, 1, 3};
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 4; ++c) r[i][c] = modelToClip.at(rows[i], c);
  auto minor = [&r](int skip) {
    int c[3];
    for (int k = 0, j = 0; k < 4; ++k)
      if (k != skip) c[j++] = k;
    return det3(r[0][c[0]], r[0][c[1]], r[0][c[2]], r[1][c[0]], r[1][c[1]], r[1][c[2]], r[2][c[0]],
                r[2][c[1]], r[2][c[2]]);
  };
  const double sign = frontIsClockwise ? -1 : 1;
  stripViewPoint_t view;
  view.eye = vec3d_t{minor(0), -minor(1), minor(2)} * sign;
  view.eyeWeight = -minor(3) * sign;
  return view;
}

bool stripPieceFacesAway(const stripPiece_t& piece, const stripViewPoint_t& view) {
  // For a face: (eye − w·p)·n = u·n − w·(p − centre)·n with u = eye − w·centre. The first term
  // is largest for the normal of the cone nearest to u.
  const vec3d_t u = view.eye - piece.centre * view.eyeWeight;
  const double length = std::sqrt(u.lengthSquared());
  double towards = length;
  if (length > 0) {
    const double cosAngle = std::clamp(u.dot(piece.axis) / length, -1.0, 1.0);
    if (cosAngle < piece.cosSpread) {
      const double sinAngle = std::sqrt(1 - cosAngle * cosAngle);
      towards = length * (cosAngle * piece.cosSpread + sinAngle * piece.sinSpread);
    }
  }
  const double w = view.eyeWeight;
  const double offsetTerm = w >= 0 ? -w * piece.offsetLow : -w * piece.offsetHigh;
  const double margin = kEdgeOnMargin * (length + std::fabs(w) * piece.radius);
  return towards + offsetTerm < -margin;
}

void stripRangesToDraw(const std::vector<stripPiece_t>& pieces, const stripViewPoint_t& view,
                       std::vector<int>& firsts, std::vector<int>& counts) {
  firsts.clear();
  counts.clear();
  int end = -1;
  for (const stripPiece_t& piece : pieces) {
    if (stripPieceFacesAway(piece, view)) continue;
    // The next piece of a strip starts on the last two vertices of the one before.
    if (!firsts.empty() && piece.first == end - 2) {
      end = piece.first + piece.count;
      counts.back() = end - firsts.back();
      continue;
    }
    firsts.push_back(piece.first);
    counts.push_back(piece.count);
    end = piece.first + piece.count;
  }
}
