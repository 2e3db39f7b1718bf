#pragma once
// The unit normals of the drawing data as OpenGL takes them: three signed shorts a normal, each
// component times 32767, rounded. Half the room of floats, and the rounding (under 3e-5 of a
// turn) moves a lit face's shade far less than one step of an 8-bit colour.

#include "vec3d.h"

#include <cstddef>
#include <cstdint>

using drawNormal_t = int16_t;
inline constexpr double kDrawNormalScale = 32767;

// Writes the three components of n, each in [-1, 1], from `to` on, each rounded half away from
// zero (as lround, without a call into the maths library for each of a large model's vertices).
inline void packDrawNormal(const vec3d_t& n, drawNormal_t* to) {
  const auto pack = [](double c) {
    const double scaled = c * kDrawNormalScale;
    return static_cast<drawNormal_t>(scaled < 0 ? -static_cast<int>(0.5 - scaled)
                                                : static_cast<int>(scaled + 0.5));
  };
  to[0] = pack(n.x);
  to[1] = pack(n.y);
  to[2] = pack(n.z);
}

// Normal k of an array of them, as OpenGL reads a normalized signed short: c / 32767.
inline vec3d_t drawNormalAt(const drawNormal_t* normals, size_t k) {
  const drawNormal_t* c = normals + 3 * k;
  return {c[0] / kDrawNormalScale, c[1] / kDrawNormalScale, c[2] / kDrawNormalScale};
}
