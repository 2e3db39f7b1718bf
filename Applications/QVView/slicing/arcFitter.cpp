#include "arcFitter.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <emmintrin.h>

#include "angleRange.h"
#include "quadSegm.h"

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

std::size_t arcFitter_t::walkOnCircle(const circleFit_t& fit, std::size_t k, std::size_t count,
                                      std::span<const vec2d_t> points, std::size_t limit) {
  std::size_t i = k;
  for (; i + 1 < count && i < limit; ++i) {
    const vec2d_t middle = (points[i] + points[i + 1]) * 0.5;
    if (!(offCircle(fit, points[i]) < fit.tolerance) || !(offCircle(fit, middle) < fit.tolerance)) return i;
  }
  if (i + 1 == count && offCircle(fit, points[i]) < fit.tolerance) i = count;
  return i;
}

arcFitter_t::windowTest_t arcFitter_t::testWindow(const circleFitSums_t& sums, const vec2d_t& base, std::size_t k,
                                                  std::size_t a, std::size_t count,
                                                  std::span<const vec2d_t> points, circleFit_t& fit,
                                                  std::size_t limit) {
  fit.tolerance = 0.1;
  if (!fit.solve(sums, base)) return windowTest_t::singular;
  fit.tolerance = std::min(fit.radius * radiusTolerance, maxTolerance);
  if (fit.radius < minRadius || fit.radius > maxRadius) return windowTest_t::fails;
  return walkOnCircle(fit, k, count, points, limit) >= a ? windowTest_t::holds : windowTest_t::fails;
}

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
    const bool quick = ruleOutQuickly && points_.size() >= quickFromPoints;
    if (quick) takeRunSums();
    std::size_t k = 0;
    while (k + 5 < points_.size()) {
      fit_.reset();
      std::size_t end = 0;
      twoDsegm_t arc;
      // Summing the rest of the run for each start makes a long run that holds no arc cost
      // its length squared.
      const bool ruledOut =
          quick && points_.size() - k >= quickFromPoints && surelyNoWindow(k, points_.size());
      startsRuledOut += ruledOut;
      if (!ruledOut && findWindow(k, points_.size(), points_, end, fit_) &&
          makeArc(arc, fit_, points_, k, end)) {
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
    const windowTest_t test = testWindow(sums_[w], base, k, a, count, points, fit, count);
    solved = solved || test != windowTest_t::singular;
    if (test == windowTest_t::holds) {
      end = walkOnCircle(fit, k, count, points, count);
      found = true;
    }
  }
  // The circle of the last window solved, as fitting it would have left it.
  if (solved)
    fit.circle = twoDsegm_t(
        std::make_unique<quadSegmBody_t>(fit.centre, fit.radius, degreeAngle_t(0.0), 360.0));
  return found;
}

void arcFitter_t::takeRunSums() {
  runSums_.resize(points_.size() + 1);
  runSums_[0] = {};
  const vec2d_t base = points_.empty() ? vec2d_t{} : points_[0];
  for (std::size_t i = 0; i < points_.size(); ++i) {
    const long double px = points_[i].x - base.x, py = points_[i].y - base.y,
                      pz = px * px + py * py;
    runSums_t s = runSums_[i];
    s.x += px;
    s.y += py;
    s.z += pz;
    s.xx += px * px;
    s.yy += py * py;
    s.zz += pz * pz;
    s.xy += px * py;
    s.xz += px * pz;
    s.yz += py * pz;
    runSums_[i + 1] = s;
  }
  runLengths_.resize(points_.size());
  long double length = 0;
  for (std::size_t i = 0; i < points_.size(); ++i) {
    runLengths_[i] = length;
    if (i + 1 < points_.size())
      length += std::sqrt((long double)(points_[i + 1] - points_[i]).lengthSquared());
  }
}

namespace {

// How far a circle fitted from a window's sums can lie from the exact one when each sum is
// off by rate times the size given for it: first-order error bounds, doubled. The bounds of
// both ways a window is summed are worked out side by side, one per lane: each lane does the
// very operations of a lone double, so the bounds are the same doubles.
using twoDoubles_t = double __attribute__((vector_size(16)));

using twoBits_t = long long __attribute__((vector_size(16)));

// As std::fabs: the sign bit cleared, whatever the value.
inline twoDoubles_t absOf(twoDoubles_t v) {
  const twoBits_t magnitude{0x7FFFFFFFFFFFFFFFLL, 0x7FFFFFFFFFFFFFFFLL};
  return twoDoubles_t(twoBits_t(v) & magnitude);
}

struct arcFitError_t {
  twoDoubles_t centre{}, radius{};
};

struct arcSumSizes_t {
  twoDoubles_t x, y, z, xx, yy, xy, xz, yz;
};

// The window's covariances, the solution (a, b, c: centre = base + (a, b) / 2,
// radius² = (a² + b²) / 4 + c) in the frame of the sums sized by m.
inline arcFitError_t arcFitErrorOf(double nScalar, double cxxScalar, double cyyScalar, double cxyScalar,
                                   twoDoubles_t cxz, twoDoubles_t cyz, twoDoubles_t x, twoDoubles_t y,
                                   twoDoubles_t z, twoDoubles_t a, twoDoubles_t b, double dScalar,
                                   const arcSumSizes_t& m, twoDoubles_t rate) {
  const twoDoubles_t n{nScalar, nScalar}, cxx{cxxScalar, cxxScalar}, cyy{cyyScalar, cyyScalar},
      cxy{cxyScalar, cxyScalar}, d{dScalar, dScalar};
  // Each solve step rounds too: a few units of the double in the last place on top.
  const twoDoubles_t u = rate + 1e-15;
  const twoDoubles_t invN = 1 / n, invAd = 1 / absOf(d);
  const twoDoubles_t ex = rate * m.x + u * absOf(x), ey = rate * m.y + u * absOf(y),
                     ez = rate * m.z + u * absOf(z);
  const twoDoubles_t exx = rate * m.xx + (2 * absOf(x) * ex + u * x * x) * invN + u * absOf(cxx);
  const twoDoubles_t eyy = rate * m.yy + (2 * absOf(y) * ey + u * y * y) * invN + u * absOf(cyy);
  const twoDoubles_t exy =
      rate * m.xy + (absOf(x) * ey + absOf(y) * ex + u * absOf(x * y)) * invN + u * absOf(cxy);
  const twoDoubles_t exz =
      rate * m.xz + (absOf(x) * ez + absOf(z) * ex + u * absOf(x * z)) * invN + u * absOf(cxz);
  const twoDoubles_t eyz =
      rate * m.yz + (absOf(y) * ez + absOf(z) * ey + u * absOf(y * z)) * invN + u * absOf(cyz);
  const twoDoubles_t dError = eyy * absOf(cxx) + exx * absOf(cyy) + 2 * exy * absOf(cxy) + exx * eyy +
                              exy * exy + u * (absOf(cyy * cxx) + cxy * cxy);
  const twoDoubles_t aError =
      (eyy * absOf(cxz) + absOf(cyy) * exz + exy * absOf(cyz) + absOf(cxy) * eyz) * invAd +
      absOf(a) * dError * invAd + u * absOf(a);
  const twoDoubles_t bError =
      (exx * absOf(cyz) + absOf(cxx) * eyz + exy * absOf(cxz) + absOf(cxy) * exz) * invAd +
      absOf(b) * dError * invAd + u * absOf(b);
  const twoDoubles_t cError = (ez + aError * absOf(x) + absOf(a) * ex + bError * absOf(y) + absOf(b) * ey +
                               u * (absOf(z) + absOf(a * x) + absOf(b * y))) /
                              n;
  const twoDoubles_t r2 = (a * a + b * b) / 4 + absOf(cError);
  const twoDoubles_t r2Error = (absOf(a) * aError + absOf(b) * bError) / 2 + cError + u * r2;
  // std::max(r2, 1e-30): r2 unless it is below.
  const twoDoubles_t tiny{1e-30, 1e-30};
  const twoDoubles_t r2Kept = r2 < tiny ? tiny : r2;
  arcFitError_t e;
  e.centre = 2 * ((aError + bError) / 2 + u * (absOf(a) + absOf(b)));
  e.radius = 2 * r2Error / twoDoubles_t{std::sqrt(r2Kept[0]), std::sqrt(r2Kept[1])};
  return e;
}

// A window's circle from differences of running sums, with a bound on how far findWindow's
// own circle (summed about the window's first point, in doubles) can lie from it.
struct arcBoundedFit_t {
  bool usable = false;
  double d = 0, dError = 0;
  double centreX = 0, centreY = 0, radius = 0;
  // How far |p - centre| - radius may be off, and radius itself.
  double offError = 0, radiusError = 0;
};

// from, to: the running sums before the window and after it, count points; runCount: the
// points the running sums were summed over; reachBound: at least the distance from the
// window's first point to any other, first: that point.
arcBoundedFit_t arcBoundedFitOf(const auto& from, const auto& to, std::size_t count,
                                std::size_t runCount, const vec2d_t& base, const vec2d_t& first,
                                double reachBound) {
  arcBoundedFit_t f;
  // Only the differences of the running sums need more than doubles: rounding them and the
  // covariances to doubles stays within the u terms of the bounds below.
  const double n = double(count);
  const double x = double(to.x - from.x), y = double(to.y - from.y), z = double(to.z - from.z);
  const double xx = double(to.xx - from.xx), yy = double(to.yy - from.yy), xy = double(to.xy - from.xy);
  const double xz = double(to.xz - from.xz), yz = double(to.yz - from.yz);
  const double invN = 1 / n;
  const double cxx = xx - x * x * invN, cyy = yy - y * y * invN, cxy = xy - x * y * invN;
  const double cxz = xz - x * z * invN, cyz = yz - y * z * invN;
  f.d = cyy * cxx - cxy * cxy;
  if (!(std::fabs(f.d) > 0)) return f;
  const double a = (cyy * cxz - cxy * cyz) / f.d, b = (cxx * cyz - cxy * cxz) / f.d;
  const double c = (z - a * x - b * y) / n;
  const double r2 = (a * a + b * b) / 4 + c;
  if (!(r2 > 0)) return f;
  f.radius = std::sqrt(r2);
  f.centreX = a / 2 + base.x;
  f.centreY = b / 2 + base.y;
  // These sums: each running sum is off by at most one rounding of its extended precision
  // per point summed, relative to the sizes summed.
  const auto size = [](long double p, long double q) {
    return double(std::fabs(p) + std::fabs(q));
  };
  struct {
    double x, y, z, xx, yy, xy, xz, yz;
  } const own{size(to.x, from.x),   size(to.y, from.y),   size(to.z, from.z),
              size(to.xx, from.xx), size(to.yy, from.yy), size(to.xy, from.xy),
              size(to.xz, from.xz), size(to.yz, from.yz)};
  const double runningRate = static_cast<double>(runCount + 4) * 6e-20;
  // findWindow's sums, about the first point in doubles: every coordinate there lies within
  // reachBound, and each sum is off by one rounding per point summed.
  const double r = reachBound, r2b = r * r;
  const double localRate = static_cast<double>(count + 4) * 1.2e-16;
  const double ak = 2 * (f.centreX - first.x), bk = 2 * (f.centreY - first.y);
  const double gx = first.x - base.x, gy = first.y - base.y;
  const double xk = x - n * gx, yk = y - n * gy;
  const double zk = z - 2 * (gx * x + gy * y) + n * (gx * gx + gy * gy);
  // Lane 0: the running sums' own rounding; lane 1: findWindow's.
  const auto lanes = [](double p, double q) { return twoDoubles_t{p, q}; };
  const arcSumSizes_t sizes{lanes(own.x, n * r),          lanes(own.y, n * r),
                            lanes(own.z, n * r2b),        lanes(own.xx, n * r2b),
                            lanes(own.yy, n * r2b),       lanes(own.xy, n * r2b),
                            lanes(own.xz, n * r2b * r),   lanes(own.yz, n * r2b * r)};
  const arcFitError_t both =
      arcFitErrorOf(n, cxx, cyy, cxy, lanes(cxz, ak * cxx + bk * cxy), lanes(cyz, ak * cxy + bk * cyy),
                    lanes(x, xk), lanes(y, yk), lanes(z, zk), lanes(a, ak), lanes(b, bk), f.d, sizes,
                    lanes(runningRate, localRate));
  const double dOwn = both.centre[0], dTheirs = both.centre[1];
  f.radiusError = both.radius[0] + both.radius[1];
  // The determinant is frame-free: off by the bounds of both ways of summing.
  f.dError = 4 * (own.xx + own.yy + own.xy + n * r2b + n * r2b + n * r2b) *
                 (std::fabs(cxx) + std::fabs(cyy) + std::fabs(cxy)) *
                 (runningRate + (count + 4) * 1.2e-16) +
             1e-15 * (std::fabs(cyy * cxx) + cxy * cxy);
  f.offError = dOwn + dTheirs + f.radiusError +
               1e-12 * (std::fabs(f.centreX) + std::fabs(f.centreY) + f.radius);
  f.usable = std::isfinite(static_cast<double>(f.offError)) && f.offError < 1e-3;
  return f;
}

// circleFit_t::solve of two windows' sums about one base, one per lane: the same doubles.
struct twoCircles_t {
  bool solved[2];
  vec2d_t centre[2];
  double radius[2];
};

twoCircles_t solveTwo(const circleFitSums_t& p, const circleFitSums_t& q, const vec2d_t& base) {
  const auto lanes = [](double a, double b) { return twoDoubles_t{a, b}; };
  const twoDoubles_t n = lanes(double(p.n), double(q.n));
  const twoDoubles_t x = lanes(p.x, q.x), y = lanes(p.y, q.y), z = lanes(p.z, q.z);
  const twoDoubles_t cxx = lanes(p.xx, q.xx) - x * x / n;
  const twoDoubles_t cyy = lanes(p.yy, q.yy) - y * y / n;
  const twoDoubles_t cxy = lanes(p.xy, q.xy) - x * y / n;
  const twoDoubles_t cxz = lanes(p.xz, q.xz) - x * z / n;
  const twoDoubles_t cyz = lanes(p.yz, q.yz) - y * z / n;
  const twoDoubles_t d = cyy * cxx - cxy * cxy;
  const twoDoubles_t a = (cyy * cxz - cxy * cyz) / d;
  const twoDoubles_t b = (cxx * cyz - cxy * cxz) / d;
  const twoDoubles_t c = (z - a * x - b * y) / n;
  const twoDoubles_t r2 = (a * a + b * b) / 4 + c;
  const twoDoubles_t radius = twoDoubles_t(_mm_sqrt_pd(__m128d(r2)));
  twoCircles_t out;
  for (int i = 0; i < 2; ++i) {
    const std::size_t count = i == 0 ? p.n : q.n;
    out.solved[i] = count > 2 && std::fabs(d[i]) >= circleFit_t::determinantLimit;
    out.centre[i] = {a[i] / 2 + base.x, b[i] / 2 + base.y};
    out.radius[i] = radius[i];
  }
  return out;
}

}  // namespace

bool arcFitter_t::surelyNoWindow(std::size_t k, std::size_t count) const {
  if (count != points_.size() || runSums_.size() != count + 1 || runLengths_.size() != count ||
      k >= count)
    return false;
  const std::span<const vec2d_t> points = points_;
  std::size_t length = count - k;
  for (; length > exactFromLength; length = length / 2 + 2) {
    const std::size_t a = k + length;
    const double reach = (runLengths_[a - 1] - runLengths_[k]) * (1 + 1e-12) + 1e-9;
    const arcBoundedFit_t f =
        arcBoundedFitOf(runSums_[k], runSums_[a], length, count, points[0], points[k], reach);
    // findWindow skips a window whose system is singular.
    if (std::fabs(f.d) + f.dError < circleFit_t::determinantLimit) continue;
    if (std::fabs(f.d) - f.dError < circleFit_t::determinantLimit || !f.usable) return false;
    if (f.radius + f.radiusError < arcFitter_t::minRadius ||
        f.radius - f.radiusError > arcFitter_t::maxRadius)
      continue;
    if (f.radius - f.radiusError < arcFitter_t::minRadius ||
        f.radius + f.radiusError > arcFitter_t::maxRadius)
      return false;
    const double tolerance =
        std::min<double>(f.radius * arcFitter_t::radiusTolerance, arcFitter_t::maxTolerance);
    const double margin = f.offError + f.radiusError * arcFitter_t::radiusTolerance + 1e-12;
    // A point surely as far off as findWindow stops at: its walk ends there or before.
    const auto surelyOff = [&](const vec2d_t& p) {
      const double dx = p.x - f.centreX, dy = p.y - f.centreY;
      return std::fabs(std::sqrt(dx * dx + dy * dy) - f.radius) >= tolerance + margin;
    };
    bool stopsShort = false;
    for (std::size_t i = k; i < a && i + 1 < count && !stopsShort; ++i)
      stopsShort = surelyOff(points[i]) || surelyOff((points[i] + points[i + 1]) * 0.5);
    if (!stopsShort && a == count) stopsShort = surelyOff(points[count - 1]);
    if (!stopsShort) return false;
  }
  // Short windows are cheaper to test as findWindow does, with the same sums: they are
  // the first points of the longest one, summed in the same order.
  if (length <= 4) return true;
  std::size_t shortLengths[8];
  std::size_t shortCount = 0;
  for (std::size_t b = length; b > 4; b = b / 2 + 2) shortLengths[shortCount++] = b;
  const vec2d_t base = points[k];
  circleFitSums_t s, sums[8];
  for (std::size_t i = 0, next = shortCount; next-- > 0;) {
    for (; i < shortLengths[next]; ++i) s.add(points[k + i].x - base.x, points[k + i].y - base.y);
    sums[next] = s;
  }
  // Tested shortest first as testWindow tests them, two circles solved at once.
  circleFit_t fit;
  for (std::size_t w = shortCount; w > 0; w -= std::min<std::size_t>(w, 2)) {
    const twoCircles_t circles = solveTwo(sums[w - 1], sums[w >= 2 ? w - 2 : w - 1], base);
    for (std::size_t i = 0; i < std::min<std::size_t>(w, 2); ++i) {
      if (!circles.solved[i]) continue;
      fit.centre = circles.centre[i];
      fit.radius = circles.radius[i];
      fit.tolerance = std::min(fit.radius * radiusTolerance, maxTolerance);
      if (fit.radius < minRadius || fit.radius > maxRadius) continue;
      const std::size_t a = k + shortLengths[w - 1 - i];
      // Whether the walk gets past the window's end is all that counts here.
      if (walkOnCircle(fit, k, count, points, a) >= a) return false;
    }
  }
  return true;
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
    arc = twoDsegm_t(
        std::make_unique<quadSegmBody_t>(fit.centre, fit.radius, degreeAngle_t(0.0), 360.0));
  else
    arc = twoDsegm_t(std::make_unique<quadSegmBody_t>(fit.centre, fit.radius, alpha, sweep));
  return true;
}
