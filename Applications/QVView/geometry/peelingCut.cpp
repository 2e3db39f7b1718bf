/*
 * Keeps a cut as three points and works out the fourth corner and the bounding box from them on
 * request, so an edit has only the points to rewrite. A pick first decides whether the cut is seen
 * edge-on, then looks for the nearest edge, and last turns the face or edge found into a hit point
 * with its depth along the pick segment. Overlap tests compare slightly grown boxes before the
 * exact test in the x-y plane. Moving, mirroring, rotating and scaling do not hold the cut in the
 * models' box; fitting is a separate call that shifts or clips it.
 */
#include "peelingCut.h"

#include "glInterface.h"
#include "geoPolygon.h"
#include "geometryConstants.h"
#include "model3d.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr float kBlack[4] = {0, 0, 0, 1};

// An empty box is returned as it came, so growth cannot turn it into a box with contents.
box3d_t grow(const box3d_t& box, double by) {
  if (box.isEmpty()) return box;
  const vec3d_t g{by, by, by};
  return box3d_t::fromCorners(box.minCorner() - g, box.maxCorner() + g);
}

// The sum of the two box corners is twice the centre, so twice the point is compared with the full
// extent. For a box from 2 to 6 the sum is 8 and the extent 4: the point 5 gives 2 and is inside,
// 7 gives 6 and is outside. Points on the boundary count as inside.
bool boxHoldsPoint(const box3d_t& box, const vec3d_t& p) {
  if (box.isEmpty()) return false;
  return std::fabs(box.sum.x - 2 * p.x) <= box.extent.x &&
         std::fabs(box.sum.y - 2 * p.y) <= box.extent.y &&
         std::fabs(box.sum.z - 2 * p.z) <= box.extent.z;
}

// Lets fitToContainer loop over the axes; an index other than 0 or 1 reads z.
double axisOf(const vec3d_t& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }

// Inside by the count of footprint sides that pass the point on its right.
bool insideFootprint(const qvGeoPolygon& fp, const qvGeoFpoint2d& p) {
  int crossings = 0;
  for (size_t i = 0; i < fp.size(); ++i) {
    const qvGeoFpoint2d& a = fp[i];
    const qvGeoFpoint2d& b = fp[fp.nextIndex(i)];
    if (p.x > a.x && p.x > b.x) continue;
    // The product is positive when both ends lie above the point or both below it, so such a side
    // cannot meet the horizontal line through it.
    if ((p.y - a.y) * (p.y - b.y) > 0) continue;
    if (qvGeoLine2d::throughPoints(a, b).xAtY(p.y) > p.x) ++crossings;
  }
  return crossings % 2 == 1;
}

// The pick line passes through the inside of the parallelogram: each plane holding the line and
// one corner has corners clearly on both of its sides. Taken as one face, not as two triangles, so
// that a line through the diagonal between them passes too.
bool lineThroughQuad(const vec3d_t& w0, const vec3d_t& w1, const vec3d_t (&corners)[4]) {
  constexpr double eps = qvPeelingCut3D::kOnPlaneTolerance;
  for (const vec3d_t& corner : corners) {
    plane3d_t plane = plane3d_t::throughPoints(w0, w1, corner);
    plane.normalize();
    bool above = false;
    bool below = false;
    // The corner that defines the plane has a distance of about zero and counts for neither side,
    // so the other three must supply both. For a unit square with the line through (2, 0.5), the
    // plane through corner (1, 0) has all the others on one side, and the line misses.
    for (const vec3d_t& q : corners) {
      const double d = plane.distance(q);
      above = above || d > eps;
      below = below || d < -eps;
    }
    if (!above || !below) return false;
  }
  return true;
}

// How near the pick line passes the edge a-b, when its nearest point lies along the edge (within
// the tolerance beyond either end).
bool edgeNearLine(const vec3d_t& a, const vec3d_t& b, const ray3d_t& line, double tolerance,
                  double& distance, vec3d_t& onEdge) {
  const ray3d_t edge = ray3d_t::throughPoints(a, b);
  vec3d_t onLine;
  closestPointsOfLines(edge, line, onEdge, onLine);
  vec3d_t u = b - a;
  u.normalize();
  const double s = (onEdge - a).dot(u);
  // The position s is measured from a in length units, as u is a unit vector. Writing the range as
  // a negated condition also rejects a NaN. The outputs mean something only when the function
  // returns true.
  if (!(-tolerance < s && s < std::sqrt((b - a).lengthSquared()) + tolerance)) return false;
  distance = std::sqrt((onEdge - onLine).lengthSquared());
  return distance < tolerance;
}

}  // namespace

qvPeelingCut3D::qvPeelingCut3D(const vec3d_t& p0, const vec3d_t& p1, const vec3d_t& p2)
    : qvVisEntity(0.0), points_{p0, p1, p2} {}

// Any index from 3 up gives the derived corner, which completes the parallelogram and is never
// stored.
vec3d_t qvPeelingCut3D::corner(int i) const {
  if (i < 3) return points_[static_cast<size_t>(i)];
  return points_[0] + points_[2] - points_[1];
}

// The reference is to a member that the next call rewrites, so code that goes on to change the
// points should copy the corners it needs first, as fitToContainer does.
const box3d_t& qvPeelingCut3D::getBoundingBox() const {
  vec3d_t lo = points_[0];
  vec3d_t hi = points_[0];
  for (int i = 1; i < 4; ++i) {
    const vec3d_t p = corner(i);
    lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
    hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
  }
  // The box is derived from the points alone; it is brought up to date as it is read.
  const_cast<box3d_t&>(boundingBox_) = box3d_t::fromCorners(lo, hi);
  return boundingBox_;
}

box3d_t qvPeelingCut3D::grownBox() const { return grow(getBoundingBox(), kBoxGrowth); }

// The derived corner moves along too, since P0 + P2 - P1 gains the offset twice and loses it once.
void qvPeelingCut3D::translate(const vec3d_t& offset) {
  for (vec3d_t& p : points_) p = p + offset;
}

bool qvPeelingCut3D::intersects(const qvVisEntity& other) const {
  // A cut that runs along an axis has a box without thickness; growing both boxes gives it some
  // and lets boxes that merely touch go on to the exact test.
  const box3d_t mine = grownBox();
  const box3d_t theirs = grow(other.getBoundingBox(), kBoxGrowth);
  if (mine.intersect(theirs).isEmpty()) return false;

  if (const auto* cut = dynamic_cast<const qvPeelingCut3D*>(&other)) {
    auto baseLine = [](const qvPeelingCut3D& c) {
      return vec3d_t::lineThroughPoints2d({c.points_[2].x, c.points_[2].y},
                                          {c.points_[1].x, c.points_[1].y});
    };
    vec3d_t crossing;
    // The base lines are homogeneous 2D lines, so their cross product is the common point, still
    // to be divided by its third component. That component is zero for parallel lines, and so two
    // cuts along the same line do not count as meeting.
    baseLine(*this).crossProduct(baseLine(*cut), crossing);
    if (crossing.z == 0) return false;
    const double x = crossing.x / crossing.z;
    const double y = crossing.y / crossing.z;
    // Each box is asked at its own middle height, so only x and y decide here; the heights were
    // compared by the box overlap above.
    return boxHoldsPoint(mine, {x, y, mine.sum.z / 2}) &&
           boxHoldsPoint(theirs, {x, y, theirs.sum.z / 2});
  }

  if (const auto* model = dynamic_cast<const qvModel3D*>(&other)) {
    // Each end moves a hair away from the other, so that a base ending on a side still meets
    // it; with equal coordinates the far end takes the lower side.
    auto spread = [](double& a, double& b) {
      // Ends at 1 and 4 become 0.999 and 4.001; two ends at 2 become 2.001 and 1.999, so the base
      // keeps some length in both axes.
      const double step = kBoxGrowth;
      if (a < b) {
        a -= step, b += step;
      } else {
        a += step, b -= step;
      }
    };
    double ax = points_[1].x, ay = points_[1].y, bx = points_[2].x, by = points_[2].y;
    spread(ax, bx);
    spread(ay, by);
    const qvGeoFpoint2d a = qvGeoFpoint2d::fromXY(ax, ay);
    const qvGeoFpoint2d b = qvGeoFpoint2d::fromXY(bx, by);
    const qvGeoPolygon& fp = model->footprint();
    // A base wholly inside the footprint crosses none of its sides, so the ends are tested before
    // the sides.
    if (insideFootprint(fp, a) || insideFootprint(fp, b)) return true;
    const qvGeoFsegm2D base(a, b);
    qvGeoFpoint2d at;
    for (size_t i = 0; i < fp.size(); ++i) {
      if (base.intersects(qvGeoFsegm2D(fp[i], fp[fp.nextIndex(i)]), at, 1e-6)) return true;
    }
    return false;
  }
  return false;
}

void qvPeelingCut3D::draw(const entityDrawParams& params) {
  qvgl::glInterface_t& gl = qvgl::current();
  gl.begin(qvgl::QUADS);
  gl.color4fv(params.colours[isSelected() ? colourSelectedPeelingCut : colourPeelingCut]);
  for (int i = 0; i < 4; ++i) {
    const vec3d_t p = corner(i);
    gl.vertex3d(p.x, p.y, p.z);
  }
  gl.end();
  gl.color4fv(isSelected() ? params.colours[colourSelectedPeelingCutOutline] : kBlack);
  gl.begin(qvgl::LINE_STRIP);
  // The fifth vertex is corner 0 again, which closes the outline.
  for (int i = 0; i < 5; ++i) {
    const vec3d_t p = corner(i % 4);
    gl.vertex3d(p.x, p.y, p.z);
  }
  gl.end();
}

std::unique_ptr<qvHitInfo> qvPeelingCut3D::pick(const vec3d_t& w0, const vec3d_t& w1,
                                                const ray3d_t& line, const box3d_t& containerBox,
                                                double tolerance, int flags,
                                                const qvPeelingCut3D* other) const {
  const vec3d_t r = w1 - w0;
  vec3d_t across;
  r.crossProduct(points_[1] - points_[0], across);
  // The cross product shrinks as the pick segment turns parallel to the upright side P0-P1, as in
  // a view from straight above. Its length also grows with the segment and the cut's height: with
  // a segment of 10 and a height of 2, the limit 0.03 means a sine below 0.0015.
  const bool edgeOn = std::sqrt(across.lengthSquared()) < kEdgeOnLimit;
  const vec3d_t P0 = corner(0), P1 = corner(1), P2 = corner(2), P3 = corner(3);
  vec3d_t c[4] = {P0, P1, P2, P3};
  // Unless the cut is edge-on, the line has to pass through the face before any edge is
  // considered, so an edge is grabbed from its inner side only.
  if (!edgeOn && !lineThroughQuad(w0, w1, c)) return nullptr;

  if (edgeOn && !containerBox.isEmpty()) {
    // Only the working copies are stretched to the container's height. The fourth corner is
    // derived again from them and so lands at the container's bottom.
    c[0].z = containerBox.minCorner().z;
    c[1].z = containerBox.maxCorner().z;
    c[2].z = containerBox.maxCorner().z;
    c[3] = c[0] + c[2] - c[1];
  }
  // Entry k names the edge from c[k] to c[k + 1], so the order has to follow the corners and not
  // the values of the enum.
  constexpr int kCodeOfEdge[4] = {cutStartEdge, cutTopEdge, cutFarEdge, cutBottomEdge};
  int code = cutFace;
  double best = 0;
  vec3d_t bestOnEdge;
  for (int k = 0; k < 4; ++k) {
    // Seen along its upright side, the cut has its top and bottom edges over each other, so the
    // first search takes the two upright ends alone.
    if (edgeOn && (k == 1 || k == 3)) continue;
    double distance = 0;
    vec3d_t onEdge;
    if (!edgeNearLine(c[k], c[(k + 1) % 4], line, tolerance, distance, onEdge)) continue;
    // The face code doubles as the mark that no edge has been found yet; after that, only a nearer
    // edge replaces the current one.
    if (code == cutFace || distance < best) {
      code = kCodeOfEdge[k];
      best = distance;
      bestOnEdge = onEdge;
    }
  }
  // Away from both ends, an edge-on cut can still be met along its length. The top edge then
  // stands in for it, and the secondary flag tells this hit from one on a proper edge.
  bool secondary = false;
  if (edgeOn && code == cutFace) {
    double distance = 0;
    vec3d_t onEdge;
    if (edgeNearLine(c[1], c[2], line, tolerance, distance, onEdge)) {
      code = cutTopEdge;
      best = distance;
      bestOnEdge = onEdge;
      secondary = true;
    }
  }

  vec3d_t point;
  if ((flags & (pickSameX | pickSameY)) != 0) {
    // Resizing against a grabbed cut: only a cut running the same way, held by its top or bottom
    // edge; the hit lies on that edge, taken at the height of the container's top or bottom.
    if (other == nullptr || (code != cutTopEdge && code != cutBottomEdge)) return nullptr;
    // When both flags are set, the x test is the one applied. A cut runs the required way when its
    // two ends have exactly equal coordinates on that axis, and both cuts must do so.
    const bool sameX = (flags & pickSameX) != 0;
    const bool grabbedRuns = sameX ? other->points_[0].x == other->points_[2].x
                                   : other->points_[0].y == other->points_[2].y;
    const bool thisRuns = sameX ? points_[0].x == points_[2].x : points_[0].y == points_[2].y;
    if (!grabbedRuns || !thisRuns) return nullptr;
    vec3d_t a = code == cutTopEdge ? P1 : P3;
    vec3d_t b = code == cutTopEdge ? P2 : P0;
    if (!containerBox.isEmpty()) {
      a.z = b.z = code == cutTopEdge ? containerBox.maxCorner().z : containerBox.minCorner().z;
    }
    vec3d_t onLine;
    closestPointsOfLines(ray3d_t::throughPoints(a, b), line, point, onLine);
    // The height may have changed since the edge was found, so the distance is measured afresh and
    // has to pass the tolerance again.
    best = std::sqrt((point - onLine).lengthSquared());
    if (!(best < tolerance)) return nullptr;
  } else if (!edgeOn) {
    plane3d_t plane = plane3d_t::throughPoints(P0, P1, P2);
    plane.normalize();
    const vec3d_t o = line.origin();
    const vec3d_t d = line.dir();
    const double h = plane.distance(o);
    const double g = plane.a * d.x + plane.b * d.y + plane.c * d.z;
    // A line almost parallel to the plane would need a huge or undefined step, so t stays 0 and
    // the line's own point is used. Otherwise -h / g reaches the plane: a height of 6 and a slope
    // of -2 give t = 3.
    const double t = std::fabs(h * 0x1p-52) < std::fabs(g) ? -h / g : 0;
    point = o + d * t;
  } else if (code == cutStartEdge) {
    point = P1;
  } else if (code == cutFarEdge) {
    point = P2;
  } else if (code == cutTopEdge) {
    point = bestOnEdge;
  } else {
    return nullptr;
  }

  auto hit = std::make_unique<qvPeelingCutHitInfo>();
  hit->kind = pickCuts;
  hit->entity = const_cast<qvPeelingCut3D*>(this);
  hit->edge = code;
  hit->secondary = secondary;
  hit->point = point;
  if (edgeOn) {
    // The hit point of an edge-on cut need not lie on the pick line, so it is projected: 0 at w0,
    // 1 at w1. From z = 10 down to 0, a point at z = 4 gives 60 / 100 = 0.6. A segment without
    // length gives 0.
    const double rr = r.dot(r);
    hit->rayParameter = rr > 0 ? -((w0 - point).dot(r)) / rr : 0;
  } else {
    hit->rayParameter = parameterAlong(w0, r, point);
  }
  if (code != cutFace) {
    hit->distance = best;
    // Makes an edge seem slightly nearer to w0 than a face at the same depth: 0.6 becomes about
    // 0.594.
    hit->rayParameter *= kEdgePreference;
  }
  return hit;
}

bool qvPeelingCut3D::fitToContainer(const qvVisEntity& container, bool moveInside) {
  // The code below takes P0 as the bottom and P1 and P2 as the top, so exchanged heights are put
  // right first, even when the container turns out to be empty.
  if (points_[0].z > points_[2].z) {
    const double bottom = points_[2].z;
    const double top = points_[0].z;
    points_[0].z = bottom;
    points_[1].z = top;
    points_[2].z = top;
  }
  const box3d_t& outer = container.getBoundingBox();
  // No models: nothing to hold the cut in.
  if (outer.isEmpty()) return true;
  // The margin widens x and y only; the height limits stay those of the container.
  const double m = container.margin();
  const vec3d_t lo = outer.minCorner() - vec3d_t{m, m, 0};
  const vec3d_t hi = outer.maxCorner() + vec3d_t{m, m, 0};
  const box3d_t& own = getBoundingBox();
  const vec3d_t cutLo = own.minCorner();
  const vec3d_t cutHi = own.maxCorner();

  if (moveInside) {
    // Each axis gets at most one shift, so the cut keeps its size and direction. With limits 0 to
    // 10, a cut from 8 to 13 moves by -3 to 5 to 10.
    double shift[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      if (axisOf(cutLo, k) < axisOf(lo, k)) {
        shift[k] = axisOf(lo, k) - axisOf(cutLo, k);
      } else if (axisOf(cutHi, k) > axisOf(hi, k)) {
        shift[k] = axisOf(hi, k) - axisOf(cutHi, k);
      }
    }
    if (shift[0] != 0 || shift[1] != 0 || shift[2] != 0) translate({shift[0], shift[1], shift[2]});
    return true;
  }

  for (int k = 0; k < 3; ++k) {
    // Boxes that are apart on any axis leave nothing to clip.
    if (axisOf(cutLo, k) > axisOf(hi, k) || axisOf(cutHi, k) < axisOf(lo, k)) return false;
  }
  bool changed = false;
  double bottom = cutLo.z;
  double top = cutHi.z;
  if (bottom < lo.z) bottom = lo.z, changed = true;
  if (top > hi.z) top = hi.z, changed = true;
  const vec3d_t& p1 = points_[1];
  const vec3d_t& p2 = points_[2];
  // Takes the base ends from the box, matching each to the side on which P1 or P2 lies, so the
  // direction from P1 to P2 survives the clipping.
  double x1 = p1.x < p2.x ? cutLo.x : cutHi.x;
  double y1 = p1.y < p2.y ? cutLo.y : cutHi.y;
  double x2 = p1.x < p2.x ? cutHi.x : cutLo.x;
  double y2 = p1.y < p2.y ? cutHi.y : cutLo.y;
  // Parametric clipping against the left, lower, right and upper sides in turn.
  auto clip = [&](double& ax, double& ay, double& bx, double& by, bool xAxis, double limit,
                  bool keepAbove) {
    const double a = xAxis ? ax : ay;
    const double b = xAxis ? bx : by;
    const bool aOut = keepAbove ? a < limit : a > limit;
    const bool bOut = keepAbove ? b < limit : b > limit;
    if (!aOut && !bOut) return;
    // For a base from (-2, 1) to (6, 5) and a left limit of 0, t is 2 / 8 = 0.25 and the first end
    // moves to (0, 2).
    const double t = (limit - a) / (b - a);
    const double cx = ax + t * (bx - ax);
    const double cy = ay + t * (by - ay);
    if (aOut) {
      ax = cx, ay = cy;
    } else {
      bx = cx, by = cy;
    }
    // Interpolation can miss the limit by a rounding error, so the clipped coordinate is set to it
    // exactly.
    if (xAxis) {
      (aOut ? ax : bx) = limit;
    } else {
      (aOut ? ay : by) = limit;
    }
    changed = true;
  };
  clip(x1, y1, x2, y2, true, lo.x, true);
  clip(x1, y1, x2, y2, false, lo.y, true);
  clip(x1, y1, x2, y2, true, hi.x, false);
  clip(x1, y1, x2, y2, false, hi.y, false);
  // A cut that was within the limits keeps its points bit for bit instead of being rebuilt from
  // its box.
  if (!changed) return true;
  points_[0] = {x1, y1, bottom};
  points_[1] = {x1, y1, top};
  points_[2] = {x2, y2, top};
  return true;
}

// The top corners serve as the base, since only x and y are used; the crossing points themselves
// are dropped.
bool qvPeelingCut3D::footprintIntersectsRect(const qvGeoFrect2d& rect) const {
  qvGeoFpoint2d first;
  qvGeoFpoint2d second;
  return rect.segmentCrossings(qvGeoFpoint2d::fromXY(points_[1].x, points_[1].y),
                               qvGeoFpoint2d::fromXY(points_[2].x, points_[2].y), first,
                               second) > 0;
}

void qvPeelingCut3D::mirrorX(double c) {
  // With c = 5, x = 3 becomes 7. P1 and P2 keep their roles, so the cut's direction in x is
  // reversed.
  for (vec3d_t& p : points_) p.x = 2 * c - p.x;
}

// The centre is passed by reference while the points are rewritten, so it must not refer to one of
// them. The derived corner follows because a linear map keeps a parallelogram one.
void qvPeelingCut3D::transformAbout(const vec3d_t& centre, const matrix4d_t& m) {
  for (vec3d_t& p : points_) p = m.transformPoint(p - centre) + centre;
}

void qvPeelingCut3D::scaleAboutCentre(const vec3d_t& s) {
  matrix4d_t m;
  // Elements 0, 5 and 10 are the diagonal of a 4 by 4 matrix, whether it is stored by rows or by
  // columns.
  m.m[0] = s.x;
  m.m[5] = s.y;
  m.m[10] = s.z;
  transformAbout(getBoundingBox().sum / 2, m);
}

void qvPeelingCut3D::rotate(const vec3d_t& axis, double degrees, bool aboutOwnCentre,
                            const vec3d_t& centre) {
  const vec3d_t about = aboutOwnCentre ? getBoundingBox().sum / 2 : centre;
  // The angle travels as the length of the axis vector: a unit axis and 90 degrees give a length
  // of about 1.571.
  transformAbout(about, transform3d_t::rotation(axis * (degrees * piConstant / 180)).matrix());
}

// A hit without an entity gives null as well, since a dynamic cast of a null pointer is null.
qvPeelingCut3D* asPeelingCut(const qvHitInfo& hit) {
  return dynamic_cast<qvPeelingCut3D*>(hit.entity);
}
