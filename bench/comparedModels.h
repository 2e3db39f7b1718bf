#pragma once
// The four models that slicing speed is compared on, with other slicers too: a box
// 20 x 20 x 3 mm (12 triangles), a tube 10 mm across and high with a 2 mm hole (1,024
// triangles), a sphere 80 mm across (262,144 triangles) and a standing figure 33.7 mm high
// (188,416 triangles).

#include <vector>

#include "triangle3d.h"

// which: 0 box, 1 tube, 2 sphere, 3 figure. Made once and kept.
const std::vector<triangle3d_t>& comparedModel(int which);
// "box", "tube", "sphere" or "figure".
const char* comparedModelName(int which);
