#pragma once
// Fills plane polygons (outer boundaries and holes) with triangles through a y-monotone partition;
// shared by the cut caps and the hole filler, which differ only in the rules passed in.

#include "vec2d.h"

#include <array>
#include <vector>

// One polygon corner; id is the caller's own tag, handed back with the triangles.
struct fillVertex_t {
  vec2d_t point;
  int id = 0;
};

// Corner i runs to corner i + 1, the last to the first.
using fillPolygon_t = std::vector<fillVertex_t>;

struct fillTriangle_t {
  std::array<fillVertex_t, 3> corners;
};

// The choices on which the two users of the filler differ.
struct monotoneRules_t {
  // A straight corner on the first chain of the stack walk counts as convex, so a run of
  // collinear boundary points is cut off at once instead of waiting for the other chain.
  bool straightCornerConvexOnFirstChain = false;
};

enum class monotoneResult_t {
  done,
  sweepFailed,   // no helper or no edge left of a vertex: the outline crosses or overlaps itself
  pieceTooSmall  // a traced piece had fewer than three sides
};

// Number of crossings of the sides in `spans` with the line y that lie left of the side (a, b);
// spans count when ymin <= y < ymax.
int countCrossingsLeft(const vec2d_t& a, const vec2d_t& b, double y,
                       const std::vector<std::array<vec2d_t, 2>>& spans);

// Reverses polygons so that the region to fill (even-odd rule over all polygons) lies left of
// every side. False when a non-empty polygon is flat in y, with the polygons partly oriented.
bool orientPolygonsByParity(std::vector<fillPolygon_t>& polygons);

// Reverses the polygon's direction: the sides run backwards, starting from the same corner.
void reversePolygon(fillPolygon_t& polygon);

// The monotone pieces of oriented polygons, each a corner list with the region on its left.
// False when the sweep fails.
bool splitIntoMonotonePieces(const std::vector<fillPolygon_t>& polygons,
                             std::vector<fillPolygon_t>& pieces);

// Triangulates one y-monotone piece with the stack walk. False for fewer than three corners.
bool triangulateMonotone(const fillPolygon_t& piece, const monotoneRules_t& rules,
                         std::vector<fillTriangle_t>& triangles);

// Splits oriented polygons into pieces and triangulates them in order, appending triangles until
// a step fails; the result names the step.
monotoneResult_t triangulatePolygons(const std::vector<fillPolygon_t>& polygons,
                                     const monotoneRules_t& rules,
                                     std::vector<fillTriangle_t>& triangles);
