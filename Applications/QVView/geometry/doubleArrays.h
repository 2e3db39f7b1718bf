#pragma once
// Small loops over arrays of doubles shared by the matrix and path code.

#include <cmath>
#include <cstddef>

inline void scaleArrayInPlace(double* a, double value, size_t n) {
  for (size_t i = 0; i < n; ++i) a[i] *= value;
}

// No guard for 0: the caller decides what dividing by it means.
inline double* divideArrayInPlace(double* a, double value, size_t n) {
  for (size_t i = 0; i < n; ++i) a[i] /= value;
  return a + n;
}

inline double maxAbsValue(const double* a, size_t n) {
  double m = 0;
  for (size_t i = 0; i < n; ++i) m = std::fmax(m, std::fabs(a[i]));
  return m;
}

// The Euclidean norm computed on the values divided by the largest, so that nothing overflows.
inline double scaledVectorNorm(const double* a, size_t n) {
  const double m = maxAbsValue(a, n);
  if (m == 0) return 0;
  double s = 0;
  for (size_t i = 0; i < n; ++i) s += (a[i] / m) * (a[i] / m);
  return m * std::sqrt(s);
}

inline double* copyDoubles(double* destination, const double* source, size_t n) {
  for (size_t i = 0; i < n; ++i) destination[i] = source[i];
  return destination + n;
}

inline void fillDoubles(double* a, double value, size_t n) {
  for (size_t i = 0; i < n; ++i) a[i] = value;
}

inline double* fillDoublesN(double* a, double value, size_t n) {
  fillDoubles(a, value, n);
  return a + n;
}

inline void subtractArrayInPlace(double* first, const double* second, size_t n) {
  for (size_t i = 0; i < n; ++i) first[i] -= second[i];
}

inline void addArrayInPlace(double* first, const double* second, size_t n) {
  for (size_t i = 0; i < n; ++i) first[i] += second[i];
}

inline double dotProductPlus(size_t n, const double* a, const double* b, double bias) {
  for (size_t i = 0; i < n; ++i) bias += a[i] * b[i];
  return bias;
}

// Copies n consecutive doubles into every fourth double of the destination: one row of a
// column-order 4x4 matrix.
inline const double* copyPointPairs(double* destination, const double* source, size_t n) {
  for (size_t i = 0; i < n; ++i) destination[4 * i] = source[i];
  return source + n;
}
