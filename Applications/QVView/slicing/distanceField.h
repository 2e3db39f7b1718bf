#pragma once
// Vector distance transform of a raster: per pixel the offset from its nearest seed pixel,
// and the contour at a given distance from the seeds.

#include <cstdint>
#include <vector>

#include "pixRChar.h"
#include "twoDsegm.h"

// Pixel minus seed.
struct distanceVector_t {
  int16_t dx = 0;
  int16_t dy = 0;

  int32_t lengthSquared() const { return int32_t(dx) * dx + int32_t(dy) * dy; }
};

class distanceField_t {
 public:
  // Source pixels of these values are seeds.
  static constexpr uint8_t seedCode = 250;
  static constexpr uint8_t lineCode = 0;

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  distanceVector_t& at(int x, int y) { return vectors_[static_cast<size_t>(y) * columns_ + x]; }
  const distanceVector_t& at(int x, int y) const { return vectors_[static_cast<size_t>(y) * columns_ + x]; }
  // The vectors keep whatever they held.
  void resize(int rows, int columns);

  // Every pixel of the first and last row and column counts as a seed too.
  bool bordersAreSeeds = false;
  // Distances are only followed this far; kept well below 32767 by the caller.
  int32_t reach = 0;
  int32_t reachSquared = 0;

  void setReach(int32_t value) {
    reach = value;
    reachSquared = value * value;
  }

 private:
  int rows_ = 0;
  int columns_ = 0;
  std::vector<distanceVector_t> vectors_;
};

// Sizes the field to the source, starts every pixel beyond reach and the seeds at (0, 0),
// then runs the forward and the backward pass. The outermost rows and columns keep their
// start values.
void makeDistanceField(distanceField_t& field, const PixRChar& source);

// Replaces out by the unit pixel sides between the pixels within distance a of a seed and
// those beyond it, unordered, looking only at pixels less than three pixels inside the
// distance; nothing for a field of fewer than four rows.
void traceDistanceContour(const distanceField_t& field, int32_t a, std::vector<twoDsegm_t>& out);
