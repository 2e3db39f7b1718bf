#pragma once
// Shared constants of the plane and space geometry: the undefined value and the point at infinity.

#include <cfloat>
#include <cmath>

// The coordinate of a point at infinity, and the ratio beyond which a homogeneous line or plane
// counts as lying at infinity.
inline constexpr double largeCoordinate = DBL_MAX / 64;

// Marks an undefined point or value of the 2D kit.
inline constexpr double undefinedCoordinate = 1e8;

// The program's pi; degrees become radians through it.
inline const double piConstant = std::atan2(0.0, -1.0);
