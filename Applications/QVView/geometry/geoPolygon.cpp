#include "geoPolygon.h"

#include "geoLine2d.h"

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
