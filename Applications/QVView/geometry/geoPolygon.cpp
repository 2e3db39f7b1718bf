#include "geoPolygon.h"

#include "geoLine2d.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

qvGeoPolygon qvGeoPolygon::translated(const qvGeoFpoint2d& offset) const {
  qvGeoPolygon result;
  result.reserve(size());
  for (const qvGeoFpoint2d& p : *this) {
    qvGeoFpoint2d moved(p);
    moved.translate(offset);
    result.push_back(std::move(moved));
  }
  return result;
}

qvGeoFrect2d qvGeoPolygon::boundingRect() const {
  qvGeoFrect2d r(DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX);
  for (const qvGeoFpoint2d& p : *this) {
    r.xmin = std::fmin(r.xmin, p.x);
    r.ymin = std::fmin(r.ymin, p.y);
    r.xmax = std::fmax(r.xmax, p.x);
    r.ymax = std::fmax(r.ymax, p.y);
  }
  return r;
}

bool qvGeoPolygon::removeCollinear(double tol) {
  if (size() < 3) return false;
  size_t i = 0;
  while (i < size()) {
    const size_t qi = nextIndex(i), ri = nextIndex(qi);
    const qvGeoFpoint2d &P = (*this)[i], &Q = (*this)[qi], &R = (*this)[ri];
    const double twiceArea = (R.y - Q.y) * (P.x - Q.x) - (R.x - Q.x) * (P.y - Q.y);
    if (!(std::fabs(twiceArea) < tol)) {
      ++i;
      continue;
    }
    erase(begin() + static_cast<std::ptrdiff_t>(qi));
    if (size() < 3) return false;
    if (qi < i) --i;  // Q was the first point: P moved down by one
    // P is looked at again with its new successor, except the first point.
    if (i == 0) ++i;
  }
  return true;
}

bool qvGeoPolygon::convexHull(qvGeoPolygon& out, bool copyFirst) const {
  if (size() < 3) return false;
  qvGeoPolygon copy;
  if (copyFirst) copy = *this;
  const qvGeoPolygon& pts = copyFirst ? copy : *this;
  const size_t n = pts.size();

  size_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (size_t i = 1; i < n; ++i) {
    if (pts[i].x < pts[minX].x) minX = i;
    if (pts[i].y < pts[minY].y) minY = i;
    if (pts[i].x > pts[maxX].x) maxX = i;
    if (pts[i].y > pts[maxY].y) maxY = i;
  }
  const double nearTol = 1e-6;
  auto isNear = [&](size_t a, size_t b) { return pts[a].isNear(pts[b], nearTol); };
  std::vector<size_t> hull{minX};
  if (!isNear(minY, minX)) hull.push_back(minY);
  if (!isNear(maxX, minY)) hull.push_back(maxX);
  if (!isNear(maxY, maxX) && !isNear(maxY, minX)) hull.push_back(maxY);

  // Grow each edge by the point farthest outside it (on its right) until none is left.
  size_t a = 0;
  for (size_t step = 0; step < 2 * n && a < hull.size(); ++step) {
    const size_t b = a + 1 < hull.size() ? a + 1 : 0;
    const qvGeoLine2d edge = qvGeoLine2d::throughPoints(pts[hull[a]], pts[hull[b]]);
    size_t best = n;
    double bestDistance = -1e-6;
    for (size_t i = 0; i < n; ++i) {
      const double d = edge.signedDistance(pts[i]);
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    if (best == n || isNear(best, hull[a]) || isNear(best, hull[b]))
      ++a;
    else
      hull.insert(hull.begin() + static_cast<std::ptrdiff_t>(a) + 1, best);
  }
  for (size_t i : hull) out.push_back(pts[i]);
  return true;
}

namespace {

// Twice the signed area of (a, b, p): positive when p lies left of the line from a to b.
double turn(const vec2d_t& a, const vec2d_t& b, const vec2d_t& p) {
  return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

double length(const vec2d_t& a, const vec2d_t& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Whether p lies left of every edge of the counter-clockwise polygon by more than the margin.
bool deepInside(const std::vector<vec2d_t>& polygon, const std::vector<double>& lengths,
                const vec2d_t& p, double margin) {
  for (size_t k = 0; k < polygon.size(); ++k) {
    const vec2d_t& a = polygon[k];
    const vec2d_t& b = polygon[k + 1 == polygon.size() ? 0 : k + 1];
    if (!(turn(a, b, p) > margin * lengths[k])) return false;
  }
  return true;
}

}  // namespace

std::vector<size_t> hullBoundaryCandidates(std::span<const vec2d_t> points) {
  return hullBoundaryCandidates(points.size(), [&](size_t i) { return points[i]; });
}

std::vector<size_t> hullBoundaryCandidates(size_t count,
                                           const std::function<vec2d_t(size_t)>& pointAt) {
  auto all = [count]() {
    std::vector<size_t> every(count);
    for (size_t i = 0; i < count; ++i) every[i] = i;
    return every;
  };
  if (count < 16) return all();
  // Rounding in the hull's own line tests grows with the coordinates. First the points outside
  // the octagon of the extremes in eight directions: a cheap cut that leaves a rim of the cloud.
  constexpr double kDirections[8][2] = {{1, 0},  {1, 1},   {0, 1},  {-1, 1},
                                        {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
  double largest = 0;
  vec2d_t extreme[8];
  for (size_t i = 0; i < count; ++i) {
    const vec2d_t p = pointAt(i);
    largest = std::max({largest, std::fabs(p.x), std::fabs(p.y)});
    for (int k = 0; k < 8; ++k) {
      const vec2d_t& e = extreme[k];
      const double gain = kDirections[k][0] * (p.x - e.x) + kDirections[k][1] * (p.y - e.y);
      if (i == 0 || gain > 0) extreme[k] = p;
    }
  }
  if (!std::isfinite(largest)) return all();
  const double margin = 1e-9 * (1 + largest);
  std::vector<vec2d_t> octagon;
  for (const vec2d_t& p : extreme) {
    if (octagon.empty() || p.x != octagon.back().x || p.y != octagon.back().y) octagon.push_back(p);
  }
  while (octagon.size() > 1 && octagon.front().x == octagon.back().x &&
         octagon.front().y == octagon.back().y) {
    octagon.pop_back();
  }
  if (octagon.size() < 3) return all();
  std::vector<double> lengths;
  for (size_t k = 0; k < octagon.size(); ++k) {
    lengths.push_back(length(octagon[k], octagon[(k + 1) % octagon.size()]));
  }
  std::vector<size_t> rim;
  std::vector<vec2d_t> rimPoints;
  for (size_t i = 0; i < count; ++i) {
    const vec2d_t p = pointAt(i);
    if (deepInside(octagon, lengths, p, margin)) continue;
    rim.push_back(i);
    rimPoints.push_back(p);
  }

  // Then the hull of the rim, by its lower and upper chains from left to right, and the rim's
  // points that lie within the margin of either chain. Positions from here on are the rim's.
  std::vector<size_t> sorted(rim.size());
  for (size_t k = 0; k < sorted.size(); ++k) sorted[k] = k;
  std::sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) {
    const vec2d_t& p = rimPoints[a];
    const vec2d_t& q = rimPoints[b];
    return p.x < q.x || (p.x == q.x && p.y < q.y);
  });
  auto chain = [&](bool lower) {
    std::vector<vec2d_t> c;
    for (const size_t i : sorted) {
      const vec2d_t& p = rimPoints[i];
      while (c.size() >= 2 && (lower ? turn(c[c.size() - 2], c.back(), p) <= 0
                                     : turn(c[c.size() - 2], c.back(), p) >= 0)) {
        c.pop_back();
      }
      c.push_back(p);
    }
    return c;
  };
  const std::vector<vec2d_t> lower = chain(true);
  const std::vector<vec2d_t> upper = chain(false);
  // The margin times the length of each chain's edge ending at each corner.
  auto reaches = [&](const std::vector<vec2d_t>& c) {
    std::vector<double> r(c.size(), 0.0);
    for (size_t e = 1; e < c.size(); ++e) r[e] = margin * length(c[e - 1], c[e]);
    return r;
  };
  const std::vector<double> lowerReach = reaches(lower);
  const std::vector<double> upperReach = reaches(upper);
  const double left = lower.front().x, right = lower.back().x;
  // Inside the hull by more than the margin: above the lower chain and below the upper one,
  // for the edges on either side of p's x.
  auto clearOf = [&](const std::vector<vec2d_t>& c, const std::vector<double>& reach,
                     const vec2d_t& p, double side) {
    const auto next = std::upper_bound(c.begin(), c.end(), p.x,
                                       [](double x, const vec2d_t& v) { return x < v.x; });
    const size_t k = size_t(next - c.begin());
    for (const size_t e : {k, k - 1}) {
      if (e == 0 || e >= c.size()) continue;
      if (!(side * turn(c[e - 1], c[e], p) > reach[e])) return false;
    }
    return k > 0 && k < c.size();
  };
  std::vector<size_t> kept;
  for (size_t k = 0; k < rim.size(); ++k) {
    const vec2d_t& p = rimPoints[k];
    const bool inside = p.x > left + margin && p.x < right - margin &&
                        clearOf(lower, lowerReach, p, 1) && clearOf(upper, upperReach, p, -1);
    if (!inside) kept.push_back(rim[k]);
  }
  return kept;
}
