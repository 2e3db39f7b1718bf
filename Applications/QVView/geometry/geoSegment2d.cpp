/*
 * Finds where a segment crosses another segment or the sides of a rectangle. The first test
 * compares on which side of each line the other segment's ends lie; the second computes where the
 * segment reaches the sides. Output points are written only for crossings that are reported, so
 * the return value has to be read first.
 */
#include "geoSegment2d.h"

#include <algorithm>
#include <cmath>

bool qvGeoFsegm2D::intersects(const qvGeoFsegm2D& other, qvGeoFpoint2d& out, double) const {
  // Equal end points give a line of all zeros, which has no positive side, so such a segment
  // crosses nothing.
  const qvGeoLine2d l1 = line(), l2 = other.line();
  if (l1.isOnPositiveSide(other.p2) == l1.isOnPositiveSide(other.p1)) return false;
  if (l2.isOnPositiveSide(p2) == l2.isOnPositiveSide(p1)) return false;
  if (!qvGeoLine2d::notParallel(l1, l2)) return false;
  out = qvGeoLine2d::intersectLines(l1, l2);
  return true;
}

int qvGeoFrect2d::segmentCrossings(const qvGeoFpoint2d& p, const qvGeoFpoint2d& q,
                                   qvGeoFpoint2d& first, qvGeoFpoint2d& second) const {
  const bool pIn = contains(p), qIn = contains(q);
  if (pIn && qIn) return 0;

  if (pIn || qIn) {
    // Seek the crossing on the vertical side facing the outside end first.
    const double x = pIn ? (q.x < p.x ? xmin : xmax) : (q.x <= p.x ? xmax : xmin);
    // A vertical segment gets a y above the rectangle, so the range test sends it on to the
    // horizontal sides. In the square 0 to 10, (5, 5) to (9, 25) reaches x = 10 at y = 30, so the
    // crossing becomes (6, 10).
    double y = p.x == q.x ? ymax + 10 : p.y + (x - p.x) * (q.y - p.y) / (q.x - p.x);
    if (ymin <= y && y <= ymax) {
      first = qvGeoFpoint2d::fromXY(x, y);
      return 1;
    }
    y = pIn ? (p.y > q.y ? ymin : ymax) : (p.y >= q.y ? ymax : ymin);
    double cx = x;
    if (p.y != q.y) cx = p.x + (y - p.y) * (q.x - p.x) / (q.y - p.y);
    first = qvGeoFpoint2d::fromXY(cx, y);
    return 1;
  }

  if (std::max(p.y, q.y) < ymin || std::min(p.y, q.y) > ymax || std::max(p.x, q.x) < xmin ||
      std::min(p.x, q.x) > xmax)
    return 0;

  struct crossing {
    double t, x, y;
  } found[2];
  int count = 0;
  // Sides are only tested along an axis on which the segment spans more than 0.25.
  const double dx = q.x - p.x, dy = q.y - p.y;
  if (std::fabs(dx) > 0.25) {
    for (double side : {xmin, xmax}) {
      if (count == 2) break;
      const double t = (side - p.x) / dx;
      const double y = p.y + t * dy;
      if (0 <= t && t <= 1 && ymin <= y && y <= ymax) found[count++] = {t, side, y};
    }
  }
  if (std::fabs(dy) > 0.25) {
    for (double side : {ymin, ymax}) {
      // A diagonal through two opposite corners has filled both places by now; a third hit would
      // overrun found.
      if (count == 2) break;
      const double t = (side - p.y) / dy;
      const double x = p.x + t * dx;
      if (0 <= t && t <= 1 && xmin <= x && x <= xmax) found[count++] = {t, x, side};
    }
  }
  // A single hit, such as an end resting on a side from outside, counts as no crossing.
  if (count < 2) return 0;
  const crossing& near = found[0].t < found[1].t ? found[0] : found[1];
  const crossing& far = found[0].t < found[1].t ? found[1] : found[0];
  first = qvGeoFpoint2d::fromXY(near.x, near.y);
  second = qvGeoFpoint2d::fromXY(far.x, far.y);
  return 2;
}
