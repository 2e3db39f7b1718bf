#include "angleRange.h"

void angleRange_t::set(degreeAngle_t start, double sweep) {
  start_ = start;
  if (sweep < 0) {
    sweep = std::fmod(sweep, 360.0);
    if (sweep < 0) sweep += 360.0;
  }
  sweep_ = sweep > 360.0 ? 360.0 : sweep;
}

bool angleRange_t::contains(double angle) const {
  const double end = start_ + sweep_;
  return angle >= start_ ? angle <= end : angle + 360.0 <= end;
}

bool angleRange_t::narrowTowards(const vec2d_t& w, double h) {
  // The full turn holds every direction: its own is not worth working out.
  if (sweep_ < 360.0 && !contains(directionOf(w))) return false;
  // The two corners of the square that bound it as seen from the cone's apex.
  const int column = w.x <= -h ? 0 : w.x <= h ? 1 : 2;
  const int row = w.y <= -h ? 0 : w.y <= h ? 1 : 2;
  static const int corners[3][3][4] = {
      {{-1, +1, +1, -1}, {-1, +1, +1, +1}, {-1, -1, +1, +1}},
      {{+1, +1, +1, -1}, {0, 0, 0, 0}, {-1, -1, -1, +1}},
      {{+1, +1, -1, -1}, {+1, -1, -1, -1}, {+1, -1, -1, +1}},
  };
  // A point within the tolerance of the apex is reached from every direction.
  if (row == 1 && column == 1) return true;
  const int* s = corners[row][column];
  const degreeAngle_t first = directionOf({w.x + h * s[0], w.y + h * s[1]});
  const degreeAngle_t second = directionOf({w.x + h * s[2], w.y + h * s[3]});
  if (contains(first)) {
    // Measured from the old start, so that a corner past the half turn keeps the old end
    // instead of widening the cone to a full turn.
    double offset = first - start_;
    if (offset < 0) offset += 360.0;
    set(first, sweep_ >= 360.0 ? 360.0 : sweep_ - offset);
  }
  if (contains(second)) set(start_, second - start_);
  return true;
}
