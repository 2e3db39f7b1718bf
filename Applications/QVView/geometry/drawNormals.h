#pragma once
// The unit normals of the drawing data as OpenGL takes them: three signed shorts a normal, each
// component times 32767, rounded. Half the room of floats, and the rounding (under 3e-5 of a
// turn) moves a lit face's shade far less than one step of an 8-bit colour.

#include "vec3d.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

using drawNormal_t = int16_t;
inline constexpr double kDrawNormalScale = 32767;

// Writes the three components of n, each in [-1, 1], from `to` on.
inline void packDrawNormal(const vec3d_t& n, drawNormal_t* to) {
  to[0] = static_cast<drawNormal_t>(std::lround(n.x * kDrawNormalScale));
  to[1] = static_cast<drawNormal_t>(std::lround(n.y * kDrawNormalScale));
  to[2] = static_cast<drawNormal_t>(std::lround(n.z * kDrawNormalScale));
}

// Normal k of an array of them, as OpenGL reads a normalized signed short: c / 32767.
inline vec3d_t drawNormalAt(const drawNormal_t* normals, size_t k) {
  const drawNormal_t* c = normals + 3 * k;
  return {c[0] / kDrawNormalScale, c[1] / kDrawNormalScale, c[2] / kDrawNormalScale};
}
