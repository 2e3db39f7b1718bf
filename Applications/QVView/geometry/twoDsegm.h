#pragma once
// 2D path segments of a layer: the abstract segment, its straight kind, and the owning holder
// that segment lists store.

#include "degreeAngle.h"
#include "matrix3d.h"
#include "vec2d.h"
#include "vec3d.h"

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class twoDsegmBase_t {
 public:
  virtual ~twoDsegmBase_t() = default;

  // Text form in the classic "C" locale whatever the stream's locale is.
  virtual void write(std::ostream& os) const;
  virtual void read(std::istream& is);
  virtual bool isLine() const { return false; }
  virtual bool isArc() const { return false; }
  virtual bool isCircle() const { return false; }
  // Whether the segment crosses the homogeneous line (a, b, c) of a x + b y + c = 0. The flags
  // tell on which side the ends lie; the fractions (when asked for) say where along the segment
  // the crossings are.
  virtual bool crossesLine(const vec3d_t& line, bool& beginNegative, bool& endNegative,
                           double* fraction, double* secondFraction) const = 0;
  virtual void transform(const transform2d_t& t);
  virtual void scale(double factor);
  virtual void translate(const vec2d_t& offset);
  virtual void reverse() {}
  virtual std::unique_ptr<twoDsegmBase_t> clone() const = 0;
  virtual std::unique_ptr<twoDsegmBase_t> headPart(double fraction) const = 0;
  virtual std::unique_ptr<twoDsegmBase_t> tailPart(double fraction) const = 0;
  virtual void setA(const vec2d_t& a);
  virtual vec2d_t A() const = 0;
  virtual void setB(const vec2d_t& b);
  virtual vec2d_t B() const = 0;
  virtual double length() const;
  // A kind without the value leaves out unwritten.
  virtual void center(vec2d_t& out) const;
  virtual void majorAxis(vec2d_t& out) const;
  virtual void minorAxis(vec2d_t& out) const;
  virtual degreeAngle_t begAngle() const;
  virtual degreeAngle_t endAngle() const;
  virtual double lenDegrees() const;
  virtual double radius() const;
  // The interior points at a fixed angular step in degrees; neither end is among them.
  virtual std::vector<vec2d_t> sample(double step) const = 0;

  // The text composed by the last unsupported operation called on this thread.
  static const std::string& lastDiagnostic();

 protected:
  static void reportUnsupported(const char* operation);
  // Signed distances of the two ends from the line, an end on the line taking the side of the
  // other end so that touching the line with one end is no crossing.
  static void endSideValues(const vec3d_t& line, const vec2d_t& a, const vec2d_t& b, double& hA,
                            double& hB);
};

class lineSegmBody_t : public twoDsegmBase_t {
 public:
  lineSegmBody_t() = default;
  lineSegmBody_t(const vec2d_t& a, const vec2d_t& b) : a_(a), b_(b) {}

  // "Ax Ay Bx By": the stream's width applies to each number, precision and format are its own.
  void write(std::ostream& os) const override;
  void read(std::istream& is) override;
  bool isLine() const override { return true; }
  bool crossesLine(const vec3d_t& line, bool& beginNegative, bool& endNegative, double* fraction,
                   double* secondFraction) const override;
  void transform(const transform2d_t& t) override;
  void scale(double factor) override;
  void translate(const vec2d_t& offset) override;
  void reverse() override;
  std::unique_ptr<twoDsegmBase_t> clone() const override;
  std::unique_ptr<twoDsegmBase_t> headPart(double fraction) const override;
  std::unique_ptr<twoDsegmBase_t> tailPart(double fraction) const override;
  void setA(const vec2d_t& a) override { a_ = a; }
  vec2d_t A() const override { return a_; }
  void setB(const vec2d_t& b) override { b_ = b; }
  vec2d_t B() const override { return b_; }
  double length() const override;
  std::vector<vec2d_t> sample(double step) const override;

 private:
  vec2d_t a_;
  vec2d_t b_;
};

// Owns one segment body; copies clone it, so holders behave as values.
class twoDsegm_t {
 public:
  twoDsegm_t() = default;
  explicit twoDsegm_t(std::unique_ptr<twoDsegmBase_t> body) : body_(std::move(body)) {}
  twoDsegm_t(const twoDsegm_t& other) { cloneFrom(other); }
  twoDsegm_t& operator=(const twoDsegm_t& other) {
    if (this != &other) cloneFrom(other);
    return *this;
  }
  twoDsegm_t(twoDsegm_t&&) noexcept = default;
  twoDsegm_t& operator=(twoDsegm_t&&) noexcept = default;
  ~twoDsegm_t() = default;

  static twoDsegm_t makeLine(const vec2d_t& a, const vec2d_t& b);

  // Replaces the body by a clone of the other's; an empty holder copies as empty.
  void cloneFrom(const twoDsegm_t& other) { body_ = other.body_ ? other.body_->clone() : nullptr; }

  bool owns() const { return body_ != nullptr; }
  twoDsegmBase_t* body() const { return body_.get(); }
  twoDsegmBase_t* operator->() const { return body_.get(); }

  // The holder must not be empty.
  vec2d_t begPoint() const { return body_->A(); }
  vec2d_t endPoint() const { return body_->B(); }
  std::vector<vec2d_t> sample(double step) const {
    return body_ ? body_->sample(step) : std::vector<vec2d_t>();
  }

 private:
  std::unique_ptr<twoDsegmBase_t> body_;
};

// (x/w, y/w), or the point at infinity in the direction (x, y) when that would pass
// largeCoordinate.
vec2d_t homogeneousToPoint2d(double x, double y, double w);

// Reads "x y" or the homogeneous "x:y:w" (blanks allowed around the colons). On failure the
// stream is left failed and the point unchanged.
void readPoint2d(std::istream& is, vec2d_t& point);

// Switches a stream to the classic "C" locale for a scope.
class classicLocaleScope {
 public:
  explicit classicLocaleScope(std::ios& s) : stream_(s), old_(s.imbue(std::locale::classic())) {}
  ~classicLocaleScope() { stream_.imbue(old_); }
  classicLocaleScope(const classicLocaleScope&) = delete;
  classicLocaleScope& operator=(const classicLocaleScope&) = delete;

 private:
  std::ios& stream_;
  std::locale old_;
};
