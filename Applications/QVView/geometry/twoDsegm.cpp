/*
 * Gives 2D path segments their default behaviour and implements the straight kind on two stored
 * end points. Base operations that a kind does not override either do nothing or leave a text for
 * lastDiagnostic(), with a neutral result where one is due. Crossing tests rest on the signed
 * distances from endSideValues, and the fraction they yield can go to headPart and tailPart to
 * split the segment. Text input passes through readPoint2d, which turns homogeneous triples into
 * plain points.
 */
#include "twoDsegm.h"

#include "geometryConstants.h"

#include <cmath>

namespace {

// One text per thread; each report overwrites the last, and a supported call leaves it standing.
thread_local std::string unsupportedText;

}  // namespace

// These defaults ignore the call silently, while setA and the measurements below record a
// diagnostic.
void twoDsegmBase_t::write(std::ostream&) const {}
void twoDsegmBase_t::read(std::istream&) {}
void twoDsegmBase_t::transform(const transform2d_t&) {}
void twoDsegmBase_t::scale(double) {}
void twoDsegmBase_t::translate(const vec2d_t&) {}
void twoDsegmBase_t::setA(const vec2d_t&) { reportUnsupported("A"); }
void twoDsegmBase_t::setB(const vec2d_t&) { reportUnsupported("B"); }

double twoDsegmBase_t::length() const {
  reportUnsupported("length");
  return 0;
}
void twoDsegmBase_t::center(vec2d_t&) const { reportUnsupported("center"); }
void twoDsegmBase_t::majorAxis(vec2d_t&) const { reportUnsupported("majorAxis"); }
void twoDsegmBase_t::minorAxis(vec2d_t&) const { reportUnsupported("minorAxis"); }
degreeAngle_t twoDsegmBase_t::begAngle() const {
  reportUnsupported("begAngle");
  return degreeAngle_t::undefined();
}
degreeAngle_t twoDsegmBase_t::endAngle() const {
  reportUnsupported("endAngle");
  return degreeAngle_t::undefined();
}
double twoDsegmBase_t::lenDegrees() const {
  reportUnsupported("lenDegrees");
  return 0;
}
double twoDsegmBase_t::radius() const {
  reportUnsupported("radius");
  return 0;
}

const std::string& twoDsegmBase_t::lastDiagnostic() { return unsupportedText; }

void twoDsegmBase_t::reportUnsupported(const char* operation) {
  unsupportedText = std::string("twoDsegmBase_t::") + operation;
}

void twoDsegmBase_t::endSideValues(const vec3d_t& line, const vec2d_t& a, const vec2d_t& b,
                                   double& hA, double& hB) {
  vec3d_t l = line;
  l.normalizeLine2dUnit();
  hA = l.x * a.x + l.y * a.y + l.z;
  hB = l.x * b.x + l.y * b.y + l.z;
  // An end nearer than this takes a tiny value with the other end's sign: hA = 0 and hB = -3 give
  // hA = -2^-52, so both count as negative and no crossing is seen.
  const double onLine = 0x1p-52;
  const bool aOn = std::fabs(hA) < onLine, bOn = std::fabs(hB) < onLine;
  if (aOn && bOn) {
    hA = hB = 0;
  } else if (aOn) {
    hA = std::copysign(onLine, hB);
  } else if (bOn) {
    hB = std::copysign(onLine, hA);
  }
}

void lineSegmBody_t::write(std::ostream& os) const {
  classicLocaleScope classic(os);
  // Any insertion resets the width, so it is taken off once and set again before each number; the
  // blanks stay unpadded.
  const std::streamsize w = os.width(0);
  const double numbers[4] = {a_.x, a_.y, b_.x, b_.y};
  for (int i = 0; i < 4; ++i) {
    if (i > 0) os << ' ';
    os.width(w);
    os << numbers[i];
  }
}

void lineSegmBody_t::read(std::istream& is) {
  classicLocaleScope classic(is);
  readPoint2d(is, a_);
  readPoint2d(is, b_);
}

bool lineSegmBody_t::crossesLine(const vec3d_t& line, bool& beginNegative, bool& endNegative,
                                 double* fraction, double*) const {
  double hA, hB;
  endSideValues(line, a_, b_, hA, hB);
  beginNegative = hA < 0;
  endNegative = hB < 0;
  if (beginNegative == endNegative) return false;
  // The signs differ here, so the divisor cannot be zero: hA = 1 and hB = -3 give 1/4.
  if (fraction) *fraction = hA / (hA - hB);
  return true;
}

void lineSegmBody_t::transform(const transform2d_t& t) {
  a_ = t.matrix().transformPoint2d(a_);
  b_ = t.matrix().transformPoint2d(b_);
}

void lineSegmBody_t::scale(double factor) {
  a_ = a_ * factor;
  b_ = b_ * factor;
}

void lineSegmBody_t::translate(const vec2d_t& offset) {
  a_ = a_ + offset;
  b_ = b_ + offset;
}

void lineSegmBody_t::reverse() { std::swap(a_, b_); }

std::unique_ptr<twoDsegmBase_t> lineSegmBody_t::clone() const {
  return std::make_unique<lineSegmBody_t>(a_, b_);
}

std::unique_ptr<twoDsegmBase_t> lineSegmBody_t::headPart(double t) const {
  return std::make_unique<lineSegmBody_t>(a_, a_ + (b_ - a_) * t);
}

// Starts at the same expression where headPart(t) ends, so the two pieces share their joint.
std::unique_ptr<twoDsegmBase_t> lineSegmBody_t::tailPart(double t) const {
  return std::make_unique<lineSegmBody_t>(a_ + (b_ - a_) * t, b_);
}

double lineSegmBody_t::length() const { return std::sqrt((b_ - a_).lengthSquared()); }

std::vector<vec2d_t> lineSegmBody_t::sample(double) const { return {}; }

twoDsegm_t twoDsegm_t::makeLine(const vec2d_t& a, const vec2d_t& b) {
  return twoDsegm_t(std::make_unique<lineSegmBody_t>(a, b));
}

vec2d_t homogeneousToPoint2d(double x, double y, double w) {
  const double limit = std::fabs(w) * largeCoordinate;
  // The strict comparison also keeps w = 0 from the division, since the limit is then 0.
  if (std::fabs(x) < limit && std::fabs(y) < limit) return {x / w, y / w};
  // Dividing by the larger coordinate keeps the other within largeCoordinate: (4, 2, 0) gives half
  // of it for y.
  if (std::fabs(x) >= std::fabs(y)) return {largeCoordinate, y * largeCoordinate / x};
  return {x * largeCoordinate / y, largeCoordinate};
}

void readPoint2d(std::istream& is, vec2d_t& point) {
  double x = 0, y = 0;
  if (!(is >> x)) return;
  is >> std::ws;
  // Without a colon this is the plain form; "6:4:2" goes on below and gives (3, 2).
  if (is.peek() != ':') {
    if (is >> y) point = {x, y};
    return;
  }
  is.get();
  double w = 0;
  if (!(is >> y)) return;
  is >> std::ws;
  if (is.peek() != ':') {
    is.setstate(std::ios::failbit);
    return;
  }
  is.get();
  if (!(is >> w)) return;
  point = homogeneousToPoint2d(x, y, w);
}
