#pragma once
// The value of a homogeneous 2D line a·x + b·y + c at a point; its sign tells the side.

#include "vec2d.h"
#include "vec3d.h"

struct lineEquation2d_t {
  static double valueAt(const vec3d_t& line, const vec2d_t& p) {
    return line.x * p.x + line.y * p.y + line.z;
  }
};
