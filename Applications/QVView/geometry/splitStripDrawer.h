#pragma once
// A way for the window to draw a large model's triangle strips with more than the one thread
// that calls OpenGL.

#include <cstdint>

class splitStripDrawer_t {
 public:
  virtual ~splitStripDrawer_t() = default;
  // Draws the ranges exactly as one multiDrawArrays(TRIANGLE_STRIP, ...) with the current GL
  // state would (three float positions and three normalized short normals per vertex, all
  // inside the box given by its low and high corners in the same coordinates). False when it
  // did not: the caller then draws them itself.
  virtual bool drawStrips(const float* positions, const int16_t* normals, const int* firsts,
                          const int* counts, int drawCount, const double* low,
                          const double* high) = 0;
};
