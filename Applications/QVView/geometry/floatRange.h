#pragma once
// Which numbers read from outside survive the single precision that files, drawing and
// slicing keep coordinates in.

#include <cmath>

// Halfway between the largest float and 2^128: from here on a double rounds to an infinite
// float, below it to a finite one.
inline constexpr double floatOverflow = 0x1.ffffffp127;

// False for a value that becomes an infinite float and for one that is not a number. A value
// too small for a float is held, as zero or a denormal, like any other rounding.
inline bool fitsFloat(double value) { return std::fabs(value) < floatOverflow; }
