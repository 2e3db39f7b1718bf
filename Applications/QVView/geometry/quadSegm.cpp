#include "quadSegm.h"

#include "conic2d.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double degreesPerRadian = 180.0 / std::numbers::pi;

double atan2Degrees(double y, double x) { return std::atan2(y, x) * degreesPerRadian; }

}  // namespace

quadSegmBody_t::quadSegmBody_t(const vec2d_t& centre, double radius, degreeAngle_t begin,
                               double sweep)
    : centre_(centre), major_{radius, 0}, ratio_(1.0), begin_(begin), sweep_(sweep) {}

quadSegmBody_t::quadSegmBody_t(const vec2d_t& centre, const vec2d_t& major, double ratio,
                               degreeAngle_t begin, double sweep)
    : centre_(centre), major_(major), ratio_(ratio), begin_(begin), sweep_(sweep) {}

void quadSegmBody_t::write(std::ostream& os) const {
  classicLocaleScope classic(os);
  const std::streamsize w = os.width(0);
  os << "Q";
  for (double coordinate : {centre_.x, centre_.y, major_.x, major_.y}) {
    os << ' ';
    os.width(w);
    os << coordinate;
  }
  os << ' ' << ratio_ << ' ';
  if (begin_.isUndefined())
    os << '@';
  else
    os << begin_.value();
  os << ' ' << sweep_;
}

void quadSegmBody_t::read(std::istream& is) {
  classicLocaleScope classic(is);
  vec2d_t centre{std::nan(""), std::nan("")}, major{std::nan(""), std::nan("")};
  double ratio = 0, sweep = 0;
  degreeAngle_t begin = degreeAngle_t::undefined();
  readPoint2d(is, centre);
  readPoint2d(is, major);
  is >> ratio >> std::ws;
  if (!is) return;
  if (is.peek() == '@') {
    is.get();
  } else {
    double angle = 0;
    if (!(is >> angle)) return;
    if (!std::isfinite(angle)) {
      is.setstate(std::ios::failbit);
      return;
    }
    begin = degreeAngle_t(angle);
  }
  if (!(is >> sweep)) return;
  // A path never carries values at infinity or sweeps of many turns; such a record is damaged.
  const bool finite = std::isfinite(centre.x) && std::isfinite(centre.y) &&
                      std::isfinite(major.x) && std::isfinite(major.y) && std::isfinite(ratio) &&
                      std::isfinite(sweep);
  if (!finite || std::fabs(sweep) > maxReadSweep) {
    is.setstate(std::ios::failbit);
    return;
  }
  centre_ = centre;
  major_ = major;
  ratio_ = ratio;
  begin_ = begin;
  sweep_ = sweep;
  normalizeCircle();
}

void quadSegmBody_t::normalizeCircle() {
  if (ratio_ != 1.0) return;
  const degreeAngle_t phi(atan2Degrees(major_.y, major_.x));
  if (!begin_.isUndefined()) begin_ = degreeAngle_t::add(begin_, phi);
  major_ = {std::hypot(major_.x, major_.y), 0};
}

vec2d_t quadSegmBody_t::pointAt(degreeAngle_t angle) const {
  const double t = angle.value() / degreesPerRadian;
  return centre_ + major_ * std::cos(t) + minor() * std::sin(t);
}

degreeAngle_t quadSegmBody_t::endAngle() const {
  return degreeAngle_t::add(begin_, degreeAngle_t(sweep_));
}

double quadSegmBody_t::radius() const { return std::hypot(major_.x, major_.y) * std::sqrt(ratio_); }

double quadSegmBody_t::length() const {
  if (isCircle()) return std::fabs(sweep_ * major_.x * std::numbers::pi / 180);
  // The speed along the ellipse, |dP/dθ| per radian, integrated with 5-point Gauss-Legendre
  // over pieces of at most 10 degrees; whole turns count as the perimeter each.
  const vec2d_t mj = major_, mn = minor();
  auto speed = [&](double degrees) {
    const double t = degrees / degreesPerRadian;
    return std::sqrt((mn * std::cos(t) - mj * std::sin(t)).lengthSquared());
  };
  static constexpr double nodes[5] = {0, -0.5384693101056831, 0.5384693101056831,
                                      -0.9061798459386640, 0.9061798459386640};
  static constexpr double weights[5] = {0.5688888888888889, 0.4786286704993665, 0.4786286704993665,
                                        0.2369268850561891, 0.2369268850561891};
  auto integrate = [&](double from, double span) {
    const int pieces = std::max(1, static_cast<int>(std::ceil(span / 10)));
    const double h = span / pieces;
    double sum = 0;
    for (int i = 0; i < pieces; ++i) {
      const double mid = from + (i + 0.5) * h;
      for (int k = 0; k < 5; ++k) sum += weights[k] * speed(mid + nodes[k] * h / 2);
    }
    return sum * h / 2 / degreesPerRadian;
  };
  const double span = std::fabs(sweep_);
  if (!std::isfinite(span)) return span;
  const double turns = std::floor(span / 360);
  const double start = sweep_ >= 0 ? begin_.value() : begin_.value() - span;
  const double rest = span - 360 * turns;
  return (turns > 0 ? turns * integrate(0, 360) : 0) + integrate(start, rest);
}

std::vector<vec2d_t> quadSegmBody_t::sample(double step) const {
  if (step == 0) step = 1;
  step = std::copysign(std::fabs(step), sweep_);
  double q = sweep_ / step;
  if (!(q >= 0)) return {};  // a sweep that is not a number
  if (!(q <= static_cast<double>(maxSamplePoints))) {
    if (!std::isfinite(sweep_)) return {};
    step = sweep_ / static_cast<double>(maxSamplePoints);
    q = static_cast<double>(maxSamplePoints);
  }
  size_t n = static_cast<size_t>(q);
  // A sweep of a whole number of steps does not repeat its end point.
  if (n != 0 && q <= static_cast<double>(n) + 0x1p-44) --n;
  std::vector<vec2d_t> points;
  points.reserve(n);
  for (size_t i = 1; i <= n; ++i)
    points.push_back(
        pointAt(degreeAngle_t::add(degreeAngle_t(static_cast<double>(i) * step), begin_)));
  return points;
}

bool quadSegmBody_t::sweepContains(double x) const {
  if (x * (x + sweep_) >= 0) x = x >= 0 ? x - 360 : x + 360;
  return x * (x + sweep_) < 0;
}

double quadSegmBody_t::crossingFraction(double a, double b) {
  const double k = std::min(std::floor(a), std::floor(b)) + 1;
  return (k - a) / (b - a);
}

bool quadSegmBody_t::crossesLine(const vec3d_t& line, bool& beginNegative, bool& endNegative,
                                 double* fraction, double* secondFraction) const {
  double hA, hB;
  endSideValues(line, A(), B(), hA, hB);
  beginNegative = hA < 0;
  endNegative = hB < 0;
  const bool endsApart = beginNegative != endNegative;

  // The line in the coordinates of the unit circle that the arc is the image of.
  vec3d_t l;
  if (isCircle()) {
    const double r = major_.x;
    l = {r * line.x, r * line.y, line.x * centre_.x + line.y * centre_.y + line.z};
  } else {
    matrix3d_t frame = threePointFrame(centre_, centre_ + major_, centre_ + minor());
    l = frame.transposeTimesVector(line);
  }
  l.normalizeLine2dUnit();
  const double phi = atan2Degrees(l.y, l.x);
  const degreeAngle_t delta = degreeAngle_t::subtract(begin_, degreeAngle_t(phi));
  const double d = l.z;
  if (!(std::fabs(d) < 1)) return false;
  const double alpha = std::acos(-d) * degreesPerRadian;

  bool twoCrossings = false;
  if (!endsApart) {
    if (hA < 0 && sweepContains(delta.value()))
      twoCrossings = true;
    else if (hA <= 0)
      return false;
    else if (sweepContains(delta.value() + 180))
      twoCrossings = true;
    else
      return false;
  }
  if (!fraction) return true;
  const double signedAlpha = hA * sweep_ < 0 ? -alpha : alpha;
  const double d1 = delta.value() - signedAlpha;
  *fraction = crossingFraction(d1 / 360, (d1 + sweep_) / 360);
  if (twoCrossings && secondFraction) {
    const double d2 = delta.value() + signedAlpha;
    *secondFraction = crossingFraction(d2 / 360, (d2 + sweep_) / 360);
  }
  return true;
}

void quadSegmBody_t::transform(const transform2d_t& t) {
  const matrix3d_t& m = t.matrix();

  // The conic of the ellipse: the unit circle carried through the arc's frame, then through t.
  const vec2d_t from[3] = {{0, 0}, {1, 0}, {0, 1}};
  const vec2d_t to[3] = {centre_, centre_ + major_, centre_ + minor()};
  const transform2d_t frame = homographyFromPairs(from, to);
  const conic2d_t unitCircle{1, 1, 0, 0, 0, -1};
  const conic2d_t image =
      conic2d_t::transformed(conic2d_t::throughHomography(frame.matrix(), unitCircle), t);

  const vec2d_t newCentre = image.center();

  // Axis directions of the image from the quadratic part.
  const double G = std::sqrt(4 * image.B * image.B + (image.A - image.C) * (image.A - image.C));
  double cos2 = 1, sin2 = 0;
  if (G > 0x1p-52) {
    cos2 = (image.A - image.C) / G;
    sin2 = 2 * image.B / G;
  }
  const double J = std::sqrt(2 * (1 + cos2));
  double cosT = 0, sinT = 1;
  if (J >= 0x1p-52) {
    cosT = (1 + cos2) / J;
    sinT = sin2 / J;
  }

  // Semi-axis lengths from the value at the centre.
  const double P = 2 * std::fabs(image.valueAt(newCentre.x, newCentre.y));
  const double p = std::fabs(image.A + image.C + G), q = std::fabs(image.A + image.C - G);
  const double R = P * 0x1p-156 >= p ? 0 : std::sqrt(P / p);
  const double S = P * 0x1p-156 >= q ? 0 : std::sqrt(P / q);
  const vec2d_t axis1{R * cosT, R * sinT}, axis2{-S * sinT, S * cosT};
  const vec2d_t newMajor = R > S ? axis1 : axis2;
  double newRatio = R > S ? S / R : (S > 0 ? R / S : 0);
  // Rounding in the image conic leaves a turned or uniformly scaled circle a hair off round;
  // it must stay a circle, or it is written out point by point instead of as one arc.
  if (std::fabs(newRatio - 1) <= kCircleRatioTolerance) newRatio = 1;

  // The begin angle is measured in the frame the points are evaluated in, (major, minor) with
  // the minor axis a quarter turn counter-clockwise of the major, so that the new begin point is
  // the image of the old one.
  const vec2d_t beginImage = m.transformPoint2d(A());
  const vec2d_t perpendicular{-newMajor.y, newMajor.x};
  auto angleOf = [&](const vec2d_t& point) {
    const vec2d_t off = point - newCentre;
    const double u = off.x * newMajor.x + off.y * newMajor.y;
    const double v = off.x * perpendicular.x + off.y * perpendicular.y;
    return atan2Degrees(v, newRatio * u);
  };
  const double newBegin = angleOf(beginImage);

  // The arc runs the other way round when the map turns the plane over where the arc lies, or
  // when the old frame itself was turned over (a negative ratio).
  const vec2d_t a = A();
  const double weight = m.m[2] * a.x + m.m[5] * a.y + m.m[8];
  const double orientation = m.determinant() * weight * (ratio_ < 0 ? -1 : 1);
  const double direction = (orientation < 0) != (sweep_ < 0) ? -1 : 1;

  double magnitude = std::fabs(sweep_);
  if (m.m[2] != 0 || m.m[5] != 0) {
    // A projective map does not keep angle differences: the end is placed where B lands, the
    // whole turns kept.
    const double newEnd = angleOf(m.transformPoint2d(B()));
    double diff = std::fmod(direction * (newEnd - newBegin), 360.0);
    if (diff < 0) diff += 360;
    magnitude = diff + 360 * std::round((magnitude - diff) / 360);
    if (magnitude < 0) magnitude += 360;
  }

  centre_ = newCentre;
  major_ = newMajor;
  ratio_ = newRatio;
  begin_ = degreeAngle_t(newBegin);
  sweep_ = direction * magnitude;
  normalizeCircle();
}

void quadSegmBody_t::scale(double factor) {
  centre_ = centre_ * factor;
  major_ = major_ * factor;
}

void quadSegmBody_t::translate(const vec2d_t& offset) { centre_ = centre_ + offset; }

void quadSegmBody_t::reverse() {
  begin_ = endAngle();
  sweep_ = -sweep_;
}

std::unique_ptr<twoDsegmBase_t> quadSegmBody_t::clone() const {
  auto copy = std::make_unique<quadSegmBody_t>(*this);
  copy->normalizeCircle();
  return copy;
}

std::unique_ptr<twoDsegmBase_t> quadSegmBody_t::headPart(double t) const {
  auto part = std::make_unique<quadSegmBody_t>(*this);
  part->sweep_ = sweep_ * t;
  part->normalizeCircle();
  return part;
}

std::unique_ptr<twoDsegmBase_t> quadSegmBody_t::tailPart(double t) const {
  auto part = std::make_unique<quadSegmBody_t>(*this);
  part->begin_ = degreeAngle_t::add(begin_, degreeAngle_t(t * sweep_));
  part->sweep_ = sweep_ * (1 - t);
  part->normalizeCircle();
  return part;
}
