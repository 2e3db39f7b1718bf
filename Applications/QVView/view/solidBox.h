#pragma once
// A solid axis-aligned box of six quads with outward normals, in the current colour.

#include "vec3d.h"

// Faces in the order -Y, +Y, -X, +X, +Z, -Z, each counter-clockwise seen from outside.
void drawSolidBox(const vec3d_t& a, const vec3d_t& b);
