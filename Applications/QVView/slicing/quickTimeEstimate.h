#pragma once
// The build time of a model too thin to be worth slicing, from its size and how much of its
// box it fills.

#include <vector>

#include "box3d.h"
#include "triangle3d.h"

// The volume the placed triangles enclose, signed by their orientation.
double enclosedVolume(const std::vector<triangle3d_t>& triangles, const vec3d_t& centre);

// Seconds: a layer every 0.168 mm, each a minute, and up to a minute more the more of the box
// is waste.
int quickBuildSeconds(const box3d_t& box, const std::vector<triangle3d_t>& triangles);
