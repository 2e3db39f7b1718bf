#include "arcFitter.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "angleRange.h"
#include "quadSegm.h"

void circleFitSums_t::add(double px, double py) {
  const double pz = px * px + py * py;
  ++n;
  x += px;
  y += py;
  z += pz;
  xx += px * px;
  yy += py * py;
  zz += pz * pz;
  xy += px * py;
  xz += px * pz;
  yz += py * pz;
}

void circleFit_t::reset() {
  tolerance = 0.1;
  radius = 0;
  centre = {};
  circle = twoDsegm_t();
}

bool circleFit_t::fit(std::span<const vec2d_t> points) {
  if (points.size() <= 2) return false;
  // The fit does not move with the points; summing them about the first keeps the squares
  // of table coordinates from swallowing the digits that matter.
  const vec2d_t base = points[0];
  circleFitSums_t s;
  for (const vec2d_t& p : points) s.add(p.x - base.x, p.y - base.y);
  if (!solve(s, base)) return false;
  circle = twoDsegm_t(std::make_unique<quadSegmBody_t>(centre, radius, degreeAngle_t(0.0), 360.0));
  return true;
}

bool circleFit_t::solve(const circleFitSums_t& s, const vec2d_t& base) {
  if (s.n <= 2) return false;
  const double n = static_cast<double>(s.n);
  const double cxx = s.xx - s.x * s.x / n;
  const double cyy = s.yy - s.y * s.y / n;
  const double cxy = s.xy - s.x * s.y / n;
  const double cxz = s.xz - s.x * s.z / n;
  const double cyz = s.yz - s.y * s.z / n;
  const double d = cyy * cxx - cxy * cxy;
  if (!(std::fabs(d) >= determinantLimit)) return false;
  const double a = (cyy * cxz - cxy * cyz) / d;
  const double b = (cxx * cyz - cxy * cxz) / d;
  const double c = (s.z - a * s.x - b * s.y) / n;
  centre = {a / 2 + base.x, b / 2 + base.y};
  radius = std::sqrt((a * a + b * b) / 4 + c);
  return true;
}

namespace {

bool isShortLine(const twoDsegm_t& segment) {
  return segment->isLine() && (segment.endPoint() - segment.begPoint()).lengthSquared() <
                                  arcFitter_t::shortLength * arcFitter_t::shortLength;
}

double offCircle(const circleFit_t& fit, const vec2d_t& p) {
  return std::fabs(std::sqrt((p - fit.centre).lengthSquared()) - fit.radius);
}

}  // namespace

void arcFitter_t::fitRuns(const std::vector<twoDsegm_t>& path, std::vector<twoDsegm_t>& out) {
  const std::size_t count = path.size();
  std::size_t i = 0;
  while (i < count) {
    if (!isShortLine(path[i])) {
      out.push_back(path[i++]);
      continue;
    }
    std::size_t j = i + 1;
    while (j < count && isShortLine(path[j])) ++j;
    if (j - i <= minRunSegments) {
      for (; i < j; ++i) out.push_back(path[i]);
      continue;
    }
    points_.clear();
    for (std::size_t m = i; m < j; ++m) points_.push_back(path[m].begPoint());
    points_.push_back(path[j - 1].endPoint());
    std::size_t k = 0;
    while (k + 5 < points_.size()) {
      fit_.reset();
      std::size_t end = 0;
      twoDsegm_t arc;
      if (findWindow(k, points_.size(), points_, end, fit_) && makeArc(arc, fit_, points_, k, end)) {
        out.push_back(std::move(arc));
        k = end - 1;
      } else {
        out.push_back(path[i + k]);
        ++k;
      }
    }
    for (std::size_t m = i + k; m < j; ++m) out.push_back(path[m]);
    i = j;
  }
}

bool arcFitter_t::findWindow(std::size_t k, std::size_t count, std::span<const vec2d_t> points,
                             std::size_t& end, circleFit_t& fit) {
  if (count > points.size() || k >= count) return false;
  // The windows all start at k and shrink: the sums of each are those of the longest one
  // part way through, taken in one pass.
  lengths_.clear();
  for (std::size_t b = count - k; b > 4; b = b / 2 + 2) lengths_.push_back(b);
  if (lengths_.empty()) return false;
  sums_.assign(lengths_.size(), circleFitSums_t{});
  const vec2d_t base = points[k];
  circleFitSums_t s;
  for (std::size_t i = 0, next = lengths_.size(); next-- > 0;) {
    for (; i < lengths_[next]; ++i) s.add(points[k + i].x - base.x, points[k + i].y - base.y);
    sums_[next] = s;
  }
  bool solved = false;
  bool found = false;
  for (std::size_t w = 0; w < lengths_.size() && !found; ++w) {
    const std::size_t a = k + lengths_[w];
    fit.tolerance = 0.1;
    if (!fit.solve(sums_[w], base)) continue;
    solved = true;
    fit.tolerance = std::min(fit.radius * radiusTolerance, maxTolerance);
    if (fit.radius < minRadius || fit.radius > maxRadius) continue;
    std::size_t i = k;
    for (; i + 1 < count; ++i) {
      const vec2d_t middle = (points[i] + points[i + 1]) * 0.5;
      if (!(offCircle(fit, points[i]) < fit.tolerance) || !(offCircle(fit, middle) < fit.tolerance)) break;
    }
    if (i + 1 == count && offCircle(fit, points[i]) < fit.tolerance) i = count;
    if (i >= a) {
      end = i;
      found = true;
    }
  }
  // The circle of the last window solved, as fitting it would have left it.
  if (solved) fit.circle = twoDsegm_t(std::make_unique<quadSegmBody_t>(fit.centre, fit.radius, degreeAngle_t(0.0), 360.0));
  return found;
}

bool arcFitter_t::makeArc(twoDsegm_t& arc, const circleFit_t& fit, std::span<const vec2d_t> points,
                          std::size_t first, std::size_t end) {
  if (end > points.size() || first + 1 >= end) return false;
  const std::size_t last = end - 1;
  double length = 0;
  double area = 0;
  for (std::size_t i = first; i < last; ++i) {
    length += std::sqrt((points[i + 1] - points[i]).lengthSquared());
  }
  if (!(length >= minArcLength)) return false;
  for (std::size_t i = first; i <= last; ++i) {
    const vec2d_t& p = points[i];
    const vec2d_t& q = points[i == last ? first : i + 1];
    area += p.x * q.y - q.x * p.y;
  }
  const degreeAngle_t alpha = directionOf(points[first] - fit.centre);
  const degreeAngle_t beta = directionOf(points[last] - fit.centre);
  double sweep = degreeAngle_t(beta - alpha);
  if (sweep < 0) sweep += 360.0;
  const double turn = 2 * std::atan2(0.0, -1.0) * fit.radius;
  const double ccw = sweep * turn / 360.0;
  const double cw = turn - ccw;
  if ((ccw + cw) * 0.1 > std::fabs(ccw - cw)) {
    if (area < 0) sweep -= 360.0;
  } else if (std::fabs(length - ccw) > std::fabs(length - cw)) {
    sweep -= 360.0;
  }
  if (!(std::fabs(sweep) >= minSweep)) return false;
  if (std::fabs(sweep) > fullCircleSweep)
    arc = twoDsegm_t(std::make_unique<quadSegmBody_t>(fit.centre, fit.radius, degreeAngle_t(0.0), 360.0));
  else
    arc = twoDsegm_t(std::make_unique<quadSegmBody_t>(fit.centre, fit.radius, alpha, sweep));
  return true;
}
