#pragma once
// Shared constants of the plane and space geometry: the undefined value and the point at infinity.

#include <cfloat>

// The coordinate of a point at infinity, and the ratio beyond which a homogeneous line or plane
// counts as lying at infinity.
inline constexpr double largeCoordinate = DBL_MAX / 64;

// Marks an undefined point or value of the 2D kit.
inline constexpr double undefinedCoordinate = 1e8;
