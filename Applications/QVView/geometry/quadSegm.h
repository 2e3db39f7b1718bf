#pragma once
// The arc kind of the 2D path segments: an arc of an ellipse, in the common case of a circle.

#include "twoDsegm.h"

#include <cstddef>

class quadSegmBody_t : public twoDsegmBase_t {
 public:
  // A record whose sweep passes this many degrees is refused when read: no real path turns more
  // than a few times round.
  static constexpr double maxReadSweep = 4 * 360.0;
  // sample() makes at most this many points; a finer step is coarsened to fit.
  static constexpr size_t maxSamplePoints = 1u << 20;
  // An axis ratio this close to 1 after a transform is rounding, and the arc a circle.
  static constexpr double kCircleRatioTolerance = 1e-12;

  quadSegmBody_t() = default;
  // A circle.
  quadSegmBody_t(const vec2d_t& centre, double radius, degreeAngle_t begin, double sweep);
  // An arc of the ellipse centre + cos θ·major + sin θ·ratio·(-major.y, major.x).
  quadSegmBody_t(const vec2d_t& centre, const vec2d_t& major, double ratio, degreeAngle_t begin,
                 double sweep);

  // "Q cx cy mx my ratio begin sweep", the begin angle "@" when undefined.
  void write(std::ostream& os) const override;
  // Reads what write writes after its leading "Q ". A record that does not parse, holds a value
  // that is not finite, or sweeps more than maxReadSweep fails the stream and changes nothing.
  void read(std::istream& is) override;
  bool isArc() const override { return true; }
  bool isCircle() const override { return ratio_ == 1.0; }
  bool crossesLine(const vec3d_t& line, bool& beginNegative, bool& endNegative, double* fraction,
                   double* secondFraction) const override;
  // The image under a projective transform, computed on the conic of the ellipse.
  void transform(const transform2d_t& t) override;
  void scale(double factor) override;
  void translate(const vec2d_t& offset) override;
  void reverse() override;
  std::unique_ptr<twoDsegmBase_t> clone() const override;
  std::unique_ptr<twoDsegmBase_t> headPart(double fraction) const override;
  std::unique_ptr<twoDsegmBase_t> tailPart(double fraction) const override;
  vec2d_t A() const override { return pointAt(begin_); }
  vec2d_t B() const override { return pointAt(endAngle()); }
  double length() const override;
  void center(vec2d_t& out) const override { out = centre_; }
  void majorAxis(vec2d_t& out) const override { out = major_; }
  void minorAxis(vec2d_t& out) const override { out = minor(); }
  degreeAngle_t begAngle() const override { return begin_; }
  degreeAngle_t endAngle() const override;
  double lenDegrees() const override { return sweep_; }
  double radius() const override;
  std::vector<vec2d_t> sample(double step) const override;

  double ratio() const { return ratio_; }

  // Keeps a circle's major axis at (r, 0), r >= 0, with the begin angle absolute.
  void normalizeCircle();
  // Whether the sweep from the begin angle passes the angle that lies x degrees before it.
  bool sweepContains(double x) const;
  // The fraction of the way from a to b at which the first whole number is passed.
  static double crossingFraction(double a, double b);

 private:
  vec2d_t minor() const { return {-ratio_ * major_.y, ratio_ * major_.x}; }
  // The point at a parameter angle; the undefined angle counts as -180.
  vec2d_t pointAt(degreeAngle_t angle) const;

  vec2d_t centre_;
  vec2d_t major_;
  double ratio_ = 1.0;
  degreeAngle_t begin_;
  double sweep_ = 0;
};
