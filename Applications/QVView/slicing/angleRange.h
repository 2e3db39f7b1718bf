#pragma once
// Directions in degrees and the cone of directions that the loop simplifier narrows.

#include <cmath>

#include "degreeAngle.h"
#include "vec2d.h"

inline const double degreesPerRadian = 180.0 / std::atan2(0.0, -1.0);
inline const double radiansPerDegree = std::atan2(0.0, -1.0) / 180.0;

// The direction of a vector, in degrees.
inline degreeAngle_t directionOf(const vec2d_t& v) { return degreeAngle_t(std::atan2(v.y, v.x) * degreesPerRadian); }

inline double chebyshevLength(const vec2d_t& v) { return std::fmax(std::fabs(v.x), std::fabs(v.y)); }

// The directions from start turning counter-clockwise through sweep degrees.
class angleRange_t {
 public:
  // The full turn.
  angleRange_t() = default;
  // A negative sweep is taken modulo a turn, one beyond a turn is a full turn.
  angleRange_t(degreeAngle_t start, double sweep) { set(start, sweep); }

  void set(degreeAngle_t start, double sweep);
  degreeAngle_t start() const { return start_; }
  double sweep() const { return sweep_; }

  bool contains(double angle) const;

  // Keeps the directions from which a single straight line still reaches the square of
  // half-size h around the point w; fails, unchanged, when w's own direction is outside.
  bool narrowTowards(const vec2d_t& w, double h);

 private:
  degreeAngle_t start_{0.0};
  double sweep_ = 360.0;
};
