#pragma once
// The outline of an axis-aligned box, drawn in the current colour.

#include "vec3d.h"

// The colour is not used: the edges take the colour already set.
void drawBoxEdges(const float* colour, const vec3d_t& min, const vec3d_t& max);
