#pragma once
// An angle in degrees kept in (-180, 180]; the value -180 is never produced and marks "undefined".

#include <cmath>
#include <cstring>

class degreeAngle_t {
 public:
  degreeAngle_t() = default;
  degreeAngle_t(double a) { set(a); }

  static degreeAngle_t undefined() {
    degreeAngle_t u;
    u.value_ = -180.0;
    return u;
  }
  // Tested by the bit pattern: no reduced value can equal it.
  bool isUndefined() const {
    const double marker = -180.0;
    return std::memcmp(&value_, &marker, sizeof marker) == 0;
  }

  void set(double a) { value_ = reduced(a, nullptr); }
  // Reduces the stored value again and answers how many whole turns were removed.
  int normalize() {
    int turns = 0;
    value_ = reduced(value_, &turns);
    return turns;
  }

  double value() const { return value_; }
  operator double() const { return value_; }

  // Sum and difference reduced again; undefined when either side is.
  static degreeAngle_t add(const degreeAngle_t& a, const degreeAngle_t& b) {
    if (a.isUndefined() || b.isUndefined()) return undefined();
    return degreeAngle_t(a.value_ + b.value_);
  }
  static degreeAngle_t subtract(const degreeAngle_t& a, const degreeAngle_t& b) {
    if (a.isUndefined() || b.isUndefined()) return undefined();
    return degreeAngle_t(a.value_ - b.value_);
  }

 private:
  static double reduced(double a, int* turns) {
    if (!(a < -180.0 || a > -180.0)) a = 180.0;  // -180 and NaN
    const double k = std::ceil((a - 180.0) / 360.0);
    if (turns) *turns = std::fabs(k) < 2147483647.0 ? static_cast<int>(k) : 0;
    if (k != 0) a -= 360.0 * k;
    return a;
  }

  double value_ = 0;
};
