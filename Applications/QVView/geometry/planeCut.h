#pragma once
// Cuts a model's triangles by a plane into two pieces, each closed again by caps over the cut.

#include "plane3d.h"
#include "sectionCloser.h"
#include "triangle3d.h"

#include <vector>

// Appends the triangles (and their pieces) on the positive side of the plane (a x + b y + c z + d
// > 0) to `positive`, the others to `negative`, and the same cap triangles to both. The plane's
// normal, once normalised, has c >= 0 or is (0, 0, -1). The result says whether the caps close
// the cut: a section that does not close into loops (an open model) or outlines that cross
// themselves leave holes in both pieces.
[[nodiscard]] capResult_t cutGeometryByPlane(const std::vector<triangle3d_t>& triangles,
                                             plane3d_t plane, std::vector<triangle3d_t>& positive,
                                             std::vector<triangle3d_t>& negative);
