// The strip outline of a build and the strip path of each of its layers.

#include <algorithm>
#include <climits>
#include <cmath>

#include "arcFitter.h"
#include "big3dMachine.h"
#include "distanceField.h"
#include "quadSegm.h"
#include "rasterDrawing.h"

double pathLength(const segmentPath_t& segments) {
  double length = 0;
  for (const twoDsegm_t& s : segments) length += s->length();
  return length;
}

namespace {

double distance(const vec2d_t& a, const vec2d_t& b) { return std::sqrt((a - b).lengthSquared()); }

bool lessPoint(const vec2d_t& a, const vec2d_t& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }

// a·x + b·y + c = 0 through two points, left of p → q positive, (a, b) of unit length when
// the points differ.
struct line2d_t {
  double a = 0, b = 0, c = 0;

  // From (0, 0) to (2, 0) this gives (0, 1, 0), so (1, 3) has value 3, its distance on the left.
  // Equal points leave all three at 0, and any point then has value 0.
  static line2d_t through(const vec2d_t& p, const vec2d_t& q) {
    line2d_t l{p.y - q.y, q.x - p.x, p.x * q.y - q.x * p.y};
    const double n = std::sqrt(l.a * l.a + l.b * l.b);
    if (n > 0) {
      l.a /= n;
      l.b /= n;
      l.c /= n;
    }
    return l;
  }
  double valueAt(const vec2d_t& p) const { return a * p.x + b * p.y + c; }
  vec2d_t foot(const vec2d_t& p) const {
    const double v = valueAt(p);
    return {p.x - a * v, p.y - b * v};
  }
};

// Counter-clockwise turn o → p → q.
double turn(const vec2d_t& o, const vec2d_t& p, const vec2d_t& q) {
  return (p.x - o.x) * (q.y - o.y) - (p.y - o.y) * (q.x - o.x);
}

// Drops the middle of the last three points while they turn counter-clockwise, leaving a chain
// that turns clockwise or runs straight. For (0, 0), (1, 0), (2, 1) the turn is 1 and (1, 0) goes.
// The points have to come sorted along the chain.
void reduceToChain(std::vector<vec2d_t>& points) {
  std::vector<vec2d_t> chain;
  for (const vec2d_t& p : points) {
    while (chain.size() >= 2 && turn(chain[chain.size() - 2], chain.back(), p) > 0) chain.pop_back();
    chain.push_back(p);
  }
  points = std::move(chain);
}

std::vector<vec2d_t> convexHull(std::vector<vec2d_t> points) {
  std::sort(points.begin(), points.end(), lessPoint);
  points.erase(std::unique(points.begin(), points.end(), [](const vec2d_t& a, const vec2d_t& b) { return a.equals(b); }),
               points.end());
  if (points.size() < 4) return points;
  // The line from the least to the greatest point splits the rest. Upper runs forward along it and
  // lower backward, so both chains turn clockwise with y up.
  const line2d_t line = line2d_t::through(points.front(), points.back());
  std::vector<vec2d_t> upper, lower;
  for (const vec2d_t& p : points) {
    // Rounded to a millionth, so that tiny errors do not put an end point on one side: a value of
    // 0 goes into both chains, which need the shared ends to join.
    const double side = std::floor(line.valueAt(p) * 1e6 + 0.5) * 1e-6;
    if (side >= 0) upper.push_back(p);
    if (side <= 0) lower.push_back(p);
  }
  std::reverse(lower.begin(), lower.end());
  reduceToChain(upper);
  reduceToChain(lower);
  std::vector<vec2d_t> hull = upper;
  for (size_t k = 1; k + 1 < lower.size(); ++k) hull.push_back(lower[k]);
  return hull;
}

segmentPath_t closedPolygon(const std::vector<vec2d_t>& points) {
  segmentPath_t path;
  for (size_t j = 0; j < points.size(); ++j)
    path.push_back(twoDsegm_t::makeLine(points[j], points[(j + 1) % points.size()]));
  return path;
}

void rotateToLeastStart(segmentPath_t& loop) {
  if (loop.empty()) return;
  const auto least = std::min_element(loop.begin(), loop.end(), [](const twoDsegm_t& a, const twoDsegm_t& b) {
    return lessPoint(a.begPoint(), b.begPoint());
  });
  std::rotate(loop.begin(), least, loop.end());
}

// Lets the offset loop start level with the outline's start, to its left.
void alignStart(segmentPath_t& loop, const vec2d_t& start) {
  for (size_t k = 0; k < loop.size(); ++k) {
    const vec2d_t a = loop[k].begPoint(), b = loop[k].endPoint();
    const bool straddles = (a.y - start.y) * (b.y - start.y) <= 0;
    if (!straddles || (a.x > start.x && b.x > start.x)) continue;
    const line2d_t line = line2d_t::through(a, b);
    // An edge along the level has no single crossing, so the loop keeps its start.
    if (std::fabs(line.a) < 1e-6) return;
    const double x = -(line.b * start.y + line.c) / line.a;
    if (x > start.x) continue;
    std::rotate(loop.begin(), loop.begin() + static_cast<std::ptrdiff_t>(k), loop.end());
    const vec2d_t crossing{x, start.y};
    const vec2d_t end = loop.front().endPoint();
    // The edge is cut at the crossing: its rest leads the loop, and its beginning, from the last
    // segment's end to the crossing, closes it.
    loop.front() = twoDsegm_t::makeLine(crossing, end);
    loop.push_back(twoDsegm_t::makeLine(loop.back().endPoint(), crossing));
    return;
  }
}

// Walks both loops in step and gives an offset point the outline vertex it is nearer to than to
// the next two; several points round a corner can share a vertex. Both loops must run the same way
// round from starts that lie level. With fewer than three vertices V(a + 2) is V(a) itself, and no
// guide arises.
std::vector<stripGuide_t> matchGuides(const segmentPath_t& outline, const segmentPath_t& offset) {
  std::vector<stripGuide_t> guides;
  const size_t nV = outline.size(), nQ = offset.size();
  if (nV == 0 || nQ == 0) return guides;
  const auto V = [&](size_t a) { return outline[a % nV].begPoint(); };
  size_t i = 0;
  // Ties could keep a point from ever finding its vertex: a few turns round are enough.
  for (size_t a = 0; (a < nV || i < nQ) && a < 4 * nV + nQ; ++a) {
    while (i < nQ) {
      const vec2d_t q = offset[i].begPoint();
      const double own = distance(q, V(a));
      if (!(distance(q, V(a + 1)) > own && distance(q, V(a + 2)) > own)) break;
      guides.push_back({V(a), q - V(a)});
      ++i;
    }
  }
  return guides;
}

}  // namespace

// Draws the polygon moved by shift into a one-byte raster, fills it, builds the distance field and
// traces the contour at reach. The contour comes back in the polygon's own coordinates.
segmentPath_t offsetContour(const segmentPath_t& polygon, int reach, int shift, uint32_t rows, uint32_t columns) {
  // A vector a step longer than the contour's distance can still offer one within it; the
  // rest of a longer reach changes none of the pixels the contour reads.
  const int fieldReach = reach + 4;
  // Farther from the polygon than the field's reach (and the step of an offer) every pixel
  // keeps its start value and offers nothing, so only the window of the raster round the
  // polygon is made.
  int64_t x0 = 0, y0 = 0, x1 = columns, y1 = rows;
  if (!polygon.empty()) {
    const vec2d_t moved{double(shift), double(shift)};
    int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (const twoDsegm_t& s : polygon)
      for (const vec2d_t& p : {s.begPoint(), s.endPoint()}) {
        const intPoint2d_t q = (p + moved).toIntPoint();
        left = std::min<int64_t>(left, q.x);
        right = std::max<int64_t>(right, q.x);
        top = std::min<int64_t>(top, q.y);
        bottom = std::max<int64_t>(bottom, q.y);
      }
    const int64_t pad = fieldReach + 8;
    x0 = std::max<int64_t>(0, left - pad);
    y0 = std::max<int64_t>(0, top - pad);
    x1 = std::min<int64_t>(columns, right + pad + 1);
    y1 = std::min<int64_t>(rows, bottom + pad + 1);
    if (x0 >= x1 || y0 >= y1) x0 = y0 = 0, x1 = columns, y1 = rows;
  }
  pixRCharHandle_t raster = pixRCharHandle_t::make(uint32_t(y1 - y0), uint32_t(x1 - x0), 1);
  const uint8_t background = 60;
  raster.writable()->fill(&background);
  drawSegments(polygon, raster, shift, {int32_t(x0), int32_t(y0)});
  fillRowsBetweenMarks(raster);
  distanceField_t field;
  field.setReach(fieldReach);
  makeDistanceField(field, *raster.get());
  segmentPath_t traced;
  traceDistanceContour(field, reach, traced);
  // Undoes window and shift together: with x0 = 30 and shift = 50, window column 25 is raster
  // column 55 and polygon column 5.
  for (twoDsegm_t& s : traced) s->translate({double(x0 - shift), double(y0 - shift)});
  return traced;
}

void Big3dMachine::prepareRectangle() {
  const pixelFrame_t frame = gridFrame();
  const double c = double(columns) - 3, r = double(rows) - 3;
  stripOutline = closedPolygon({frame.toMillimetres({3, 3}), frame.toMillimetres({c, 3}),
                                frame.toMillimetres({c, r}), frame.toMillimetres({3, r})});
  stripOutlineLength = 0;
  stripGuides.clear();
}

std::vector<vec2d_t> Big3dMachine::footprintHull() const {
  std::vector<crossingGrid_t::extent_t> alongRows, alongColumns;
  grid.footprintExtents(alongRows, alongColumns);
  std::vector<vec2d_t> points;
  const double d = stripDistancePx;
  // The first and last occupied pixel of a row (along x), then of a column (along y).
  for (uint32_t i = 0; i < alongRows.size(); ++i) {
    const auto [first, last] = alongRows[i];
    if (first < 0) continue;
    points.push_back({double(first) - d, double(i)});
    points.push_back({double(first) - d, double(i) + 1});
    // Pixel last covers up to last + 1: an extent of 10 to 19 with d = 5 gives the sides 5 and 25.
    points.push_back({double(last) + 1 + d, double(i)});
    points.push_back({double(last) + 1 + d, double(i) + 1});
  }
  for (uint32_t c = 0; c < alongColumns.size(); ++c) {
    const auto [first, last] = alongColumns[c];
    if (first < 0) continue;
    points.push_back({double(c), double(first) - d});
    points.push_back({double(c) + 1, double(first) - d});
    points.push_back({double(c), double(last) + 1 + d});
    points.push_back({double(c) + 1, double(last) + 1 + d});
  }
  return convexHull(std::move(points));
}

void Big3dMachine::prepareBuild() {
  {
    std::lock_guard<std::mutex> guard(stripPictureMutex_);
    stripPicture_ = {};
  }
  stripOutline.clear();
  stripGuides.clear();
  if (!useTaalatTaninim) {
    prepareRectangle();
    return;
  }
  const segmentPath_t polygon = closedPolygon(footprintHull());

  // A tenth beyond the larger of the two end widths, so neither reaches the offset contour: a
  // width of 100 gives a reach of 110 and a fraction of 0.91.
  stripReach = 1.1 * std::max(upperStripPx, lowerStripPx);
  const int reach = static_cast<int>(stripReach);

  // The offset contour, traced on a raster with room for it all round.
  const int margin = static_cast<int>((reach + stripDistancePx) * 4 + 10);
  segmentPath_t traced = offsetContour(polygon, reach, margin / 2, rows + uint32_t(margin), columns + uint32_t(margin));

  const pixelFrame_t frame = gridFrame();
  std::vector<segmentPath_t> loops;
  assembleLoops(polygon, loops, 0, frame);
  if (!loops.empty()) stripOutline = std::move(loops.front());
  rotateToLeastStart(stripOutline);

  loops.clear();
  assembleLoops(traced, loops, 2, frame);
  segmentPath_t offset;
  if (!loops.empty()) offset = std::move(loops.front());
  rotateToLeastStart(offset);
  // The outline has to have its final start by now, since matchGuides pairs the loops from their
  // starts on.
  if (!stripOutline.empty()) alignStart(offset, stripOutline.front().begPoint());
  stripOutlineLength = pathLength(stripOutline);
  stripGuides = matchGuides(stripOutline, offset);
}

std::pair<double, int> Big3dMachine::stripFraction(int layer) const {
  const int every = primerPeriod();
  // Rounds up to a full period: with a period of 4, layer 9 gives ceil(2.25) · 4 = 12.
  int d = static_cast<int>(std::ceil(double(layer) / every) * every);
  if (d > lastLayer) d -= progressCounter;
  // A model of one or two layers would otherwise divide by a half-height of 0.
  const int h = std::max(1, lastLayer / 2);
  // The width goes linearly from lower at layer 0 to middle at h and on to upper at 2h. With 100,
  // 60, 80 and h = 50, layer 25 gives 80 and layer 75 gives 70.
  double e;
  if (d < h)
    e = lowerStripPx + (double(d) / h) * (middleStripPx - lowerStripPx);
  else
    e = middleStripPx + (double(d - h) / h) * (upperStripPx - middleStripPx);
  double f = e / stripReach;
  if (lastLayer - d < 6) {
    // Integer halving widens the top in steps: by 2 pixels with 5 or 4 layers left, by 4 with 3 or
    // 2, by 6 with 1 or 0.
    f += (3 - (lastLayer - d) / 2) * (2 / stripReach);
    if (f > 0.98) f = 0.98;
  }
  return {f, d};
}

// Fraction 0 gives the outline's vertices, 1 the offset contour's points; a vertex with several
// guides spreads out as the fraction grows.
std::vector<vec2d_t> Big3dMachine::guidePolygon(double fraction) const {
  std::vector<vec2d_t> polygon;
  for (const stripGuide_t& g : stripGuides) polygon.push_back(g.vertex + g.vector * fraction);
  return polygon;
}

void Big3dMachine::stripOfLayer(int layer, segmentPath_t& out) const {
  if (!useTaalatTaninim) {
    out.insert(out.end(), stripOutline.begin(), stripOutline.end());
    return;
  }
  if (layer % primerPeriod() != 0) {
    out = stripOutline;
    return;
  }
  auto [f, d] = stripFraction(layer);
  // The layers near the top already got their widening in stripFraction; this adds 6 pixels to the
  // others, so the two conditions have to stay complementary.
  if (lastLayer - d > 5) f += 6 / stripReach;
  const std::vector<vec2d_t> polygon = guidePolygon(f);
  out.clear();
  if (polygon.size() >= 2) out = closedPolygon(polygon);
}

namespace {

twoDsegm_t makeArc(const vec2d_t& centre, double radius, double startDegrees, double sweep) {
  return twoDsegm_t(std::make_unique<quadSegmBody_t>(centre, radius, degreeAngle_t(startDegrees), sweep));
}

double directionDegrees(const vec2d_t& v) { return std::atan2(v.y, v.x) * 180.0 / std::atan2(0.0, -1.0); }

// The closed polygon started at the point the given length along it: the edge holding
// the point comes first, from the point on, and its former start closes the polygon.
std::vector<vec2d_t> restartPolygon(const std::vector<vec2d_t>& p, double along) {
  const size_t n = p.size();
  for (size_t k = 0; k < n; ++k) {
    const vec2d_t a = p[k], b = p[(k + 1) % n];
    const double length = distance(a, b);
    if (along <= length || k + 1 == n) {
      const double t = length > 0 ? std::min(along / length, 1.0) : 0.0;
      // The result has n + 1 points: 13 along a square of side 10 gives the point 3 into the
      // second edge, then corners 2, 3, 0 and 1.
      std::vector<vec2d_t> out{a + (b - a) * t};
      for (size_t j = 1; j < n; ++j) out.push_back(p[(k + j) % n]);
      out.push_back(a);
      return out;
    }
    along -= length;
  }
  return p;
}

// The closed path started at the point the given length along it.
void restartPath(segmentPath_t& path, double along) {
  for (size_t k = 0; k < path.size(); ++k) {
    const double length = path[k]->length();
    if (along <= length || k + 1 == path.size()) {
      std::rotate(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(k), path.end());
      const double t = length > 0 ? std::min(along / length, 1.0) : 0.0;
      path.front() = twoDsegm_t(path.front()->tailPart(t));
      const vec2d_t point = path.front().begPoint();
      // Replaces the part cut off the front, from its former start to the new one, by a straight
      // line, even where that part was an arc.
      path.push_back(twoDsegm_t::makeLine(path.back().endPoint(), point));
      return;
    }
    along -= length;
  }
}

// The points of a polyline up to the given length along it, the last where that length ends.
std::vector<vec2d_t> polylineHead(const std::vector<vec2d_t>& points, double length) {
  std::vector<vec2d_t> out;
  if (points.empty()) return out;
  out.push_back(points[0]);
  for (size_t k = 1; k < points.size(); ++k) {
    const double step = distance(points[k - 1], points[k]);
    // The length left ends on this step: with steps of 4 and a length of 6, the second is cut at 2
    // / 4. A shorter polyline comes back whole.
    if (step >= length) {
      if (step > 0) out.push_back(points[k - 1] + (points[k] - points[k - 1]) * (length / step));
      return out;
    }
    length -= step;
    out.push_back(points[k]);
  }
  return out;
}

std::vector<vec2d_t> pathPoints(const segmentPath_t& path) {
  std::vector<vec2d_t> points;
  for (const twoDsegm_t& s : path) {
    std::vector<vec2d_t> sampled = s->isArc() ? s.sample(1.0) : std::vector<vec2d_t>{s.begPoint(), s.endPoint()};
    if (!points.empty() && !sampled.empty() && sampled.front().equals(points.back())) sampled.erase(sampled.begin());
    points.insert(points.end(), sampled.begin(), sampled.end());
  }
  return points;
}

void removeDegenerate(segmentPath_t& path) {
  segmentPath_t kept;
  for (twoDsegm_t& s : path) {
    if (s->length() == 0) continue;
    if (!kept.empty() && s.begPoint().equals(kept.back().endPoint()) && s.endPoint().equals(kept.back().begPoint()))
      continue;
    kept.push_back(std::move(s));
  }
  path = std::move(kept);
}

// Rounds the corners between consecutive lines: on the inside of a left turn, and by a
// loop round the outside of a right turn.
void roundCorners(segmentPath_t& path) {
  constexpr double maxRadius = 5.0, minRadius = 0.1, arcRadius = 1.0;
  if (path.size() < 2) return;
  segmentPath_t out;
  // n is the segment still open to be shortened by the next corner; it goes out once that corner
  // is settled.
  twoDsegm_t n = path[0];
  for (size_t k = 1; k < path.size(); ++k) {
    twoDsegm_t r = path[k];
    if (n->isLine() && r->isLine()) {
      const line2d_t ln = line2d_t::through(n.begPoint(), n.endPoint());
      const line2d_t lr = line2d_t::through(r.begPoint(), r.endPoint());
      // Limited by how far the two far ends lie from the other line, so a short segment gets a
      // small radius, and a corner that is nearly straight gets none.
      const double radius = std::min({maxRadius, std::fabs(ln.valueAt(r.endPoint())), std::fabs(lr.valueAt(n.begPoint()))});
      const double det = ln.a * lr.b - lr.a * ln.b;
      if (radius >= minRadius && std::fabs(det) > 1e-12) {
        // Moving both lines left by the radius makes them cross at the centre. For (0, 0) → (10,
        // 0) → (10, 10) the radius is 5, the centre (5, 5), and the touching points are (5, 0) and
        // (10, 5).
        const double c1 = ln.c - radius, c2 = lr.c - radius;
        const vec2d_t centre{(ln.b * c2 - lr.b * c1) / det, (lr.a * c1 - ln.a * c2) / det};
        const vec2d_t t1 = ln.foot(centre), t2 = lr.foot(centre);
        out.push_back(twoDsegm_t::makeLine(n.begPoint(), t1));
        if (radius > arcRadius) {
          double sweep = directionDegrees(t2 - centre) - directionDegrees(t1 - centre);
          // Brought to 0 ... 360, as the sweep is counter-clockwise: a square left turn sweeps
          // 90°, a square right turn 270°, since its centre is on the left too.
          sweep = std::fmod(sweep, 360.0);
          if (sweep < 0) sweep += 360.0;
          out.push_back(makeArc(centre, radius, directionDegrees(t1 - centre), sweep));
        } else {
          out.push_back(twoDsegm_t::makeLine(t1, t2));
        }
        n = twoDsegm_t::makeLine(t2, r.endPoint());
        continue;
      }
    }
    out.push_back(std::move(n));
    n = std::move(r);
  }
  out.push_back(std::move(n));
  path = std::move(out);
}

}  // namespace

// Builds the layer's cut: the outline, a quarter arc across to the guide polygon, and the polygon,
// then cleaned, rounded and fitted with arcs. points collects the head of the polygon reversed,
// the arc and the head of the outline, and stays empty when there is no polygon.
void Big3dMachine::stripPathOfLayer(int layer, segmentPath_t& path, std::vector<vec2d_t>& points,
                                    twoDsegm_t& connector) const {
  points.clear();
  path = stripOutline;
  if (!useTaalatTaninim) {
    connector = twoDsegm_t::makeLine({0, 0}, {0, 0});
    return;
  }
  const auto [f, d] = stripFraction(layer);
  std::vector<vec2d_t> p = guidePolygon(f);
  if (p.size() < 2 || path.empty()) return;

  // The start moves on by the jump every rounded layer, wrapping round the outline.
  const double x = distance(path.back().endPoint(), p[0]) / 6;
  const double t = stripOutlineLength > 0 ? d * glueStripJump / stripOutlineLength : 0.0;
  // Just the fraction of a turn counts: with a jump of 30 and a length of 1000, layer 40 gives 1.2
  // and starts at 0.2.
  const double phi = t - std::floor(t);
  double perimeter = 0;
  for (size_t k = 0; k < p.size(); ++k) perimeter += distance(p[k], p[(k + 1) % p.size()]);
  // The same phi for polygon and outline keeps their starts level, though their lengths differ.
  p = restartPolygon(p, perimeter > 0 ? std::fmod(phi * perimeter + x, perimeter) : 0.0);
  restartPath(path, stripOutlineLength > 0 ? std::fmod(phi * stripOutlineLength + x, stripOutlineLength) : 0.0);

  // Lead-in: the knife enters 1 mm before the path's start.
  {
    const vec2d_t a = path.front().begPoint(), b = path.front().endPoint();
    vec2d_t direction = b - a;
    direction.normalize();
    path.front() = twoDsegm_t::makeLine(a - direction, b);
  }

  const vec2d_t e = path.back().endPoint();
  const vec2d_t h = p[0] - e;
  // The centre sits half of h along and half of h to the left, so a quarter turn leads from e to
  // p[0]. For e = (0, 0) and p[0] = (2, 0) it is (1, 1), with radius 1.41 and the arc from −135°
  // to −45°.
  const vec2d_t centre = e + h / 2 + vec2d_t{-h.y, h.x} / 2;
  const double rho = std::sqrt(h.lengthSquared()) * 0.707106;
  const double start = directionDegrees(e - centre);
  const twoDsegm_t arc = makeArc(centre, rho, start, 90.0);
  connector = makeArc(centre, rho + minToolRadius, start, 90.0);
  path.push_back(arc);

  std::vector<vec2d_t> closedP = p;
  closedP.push_back(p[0]);
  std::vector<vec2d_t> polygonHead = polylineHead(closedP, glueStripJump);
  points.assign(polygonHead.rbegin(), polygonHead.rend());
  const std::vector<vec2d_t> arcPoints = arc.sample(1.0);
  points.insert(points.end(), arcPoints.begin(), arcPoints.end());
  const std::vector<vec2d_t> pathHead = polylineHead(pathPoints(path), glueStripJump);
  points.insert(points.end(), pathHead.begin(), pathHead.end());

  for (size_t k = 0; k + 1 < p.size(); ++k) path.push_back(twoDsegm_t::makeLine(p[k], p[k + 1]));
  // The last line runs one unit past p[0], so the cut overlaps its start.
  vec2d_t closing = p[0] - p.back();
  closing.normalize();
  path.push_back(twoDsegm_t::makeLine(p.back(), p[0] + closing));

  // Rounding looks at pairs of neighbouring lines, so zero-length ones between them go first; arc
  // fitting comes last because roundCorners passes over arcs.
  removeDegenerate(path);
  roundCorners(path);
  arcFitter_t fitter;
  segmentPath_t fitted;
  fitter.fitRuns(path, fitted);
  path = std::move(fitted);
}
