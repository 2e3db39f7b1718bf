#pragma once
// Placements for the file tests.

#include "matrix4d.h"

namespace qvtest {

inline matrix4d_t translation(double x, double y, double z) {
  matrix4d_t m;
  m.at(0, 3) = x;
  m.at(1, 3) = y;
  m.at(2, 3) = z;
  return m;
}

}  // namespace qvtest
