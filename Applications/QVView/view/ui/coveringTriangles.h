#pragma once
// The triangles of a large model's strips that can light a pixel. Most triangles of a large
// model on screen are smaller than a pixel, and many of those hold no pixel's centre: the
// software renderer would light their vertices, set them up and rasterise them for nothing.

#include <cmath>
#include <cstdint>
#include <vector>

struct windowProjection_t {
  double modelToClip[16];  // column-major, as OpenGL keeps its matrices
  int viewport[4];         // x, y, width, height
};

// Whether a triangle with these window coordinates can cover the centre of a viewport pixel,
// with a margin for the renderer's own rounding: false only when it surely covers none.
bool mayCoverPixelCentre(const double x[3], const double y[3], const int viewport[4]);

// What the triangles kept cover in window coordinates.
struct coveredBox_t {
  double low[2] = {HUGE_VAL, HUGE_VAL};
  double high[2] = {-HUGE_VAL, -HUGE_VAL};
  bool unbounded = false;  // a kept triangle reaches behind the eye
  bool isEmpty() const { return !unbounded && !(low[0] <= high[0] && low[1] <= high[1]); }
};

// Appends the three vertex indices of each strip triangle that may cover a pixel centre, in
// drawing order and with the vertex order OpenGL gives a strip's triangles (every second one
// turned), so that those triangles draw exactly as in the strips. A triangle with a vertex at
// or behind the eye is kept. Returns the box of the triangles kept.
coveredBox_t appendCoveringTriangles(const float* positions, const int* firsts, const int* counts,
                                     int drawCount, const windowProjection_t& projection,
                                     std::vector<uint32_t>& indices);
