#pragma once
// Vector distance transform of a raster: per pixel the offset from its nearest seed pixel,
// and the contour at a given distance from the seeds.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "pixRChar.h"
#include "twoDsegm.h"

// Pixel minus seed; unset when made without a value (distanceVector_t{} is (0, 0)).
struct distanceVector_t {
  int16_t dx;
  int16_t dy;

  int32_t lengthSquared() const { return int32_t(dx) * dx + int32_t(dy) * dy; }
};

// Makes new elements without setting them: a field's every vector is set by
// makeDistanceField, and clearing a layer-sized field first costs as much again.
template <typename T>
struct unsetAllocator_t : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = unsetAllocator_t<U>;
  };
  unsetAllocator_t() = default;
  template <typename U>
  explicit unsetAllocator_t(const unsetAllocator_t<U>&) noexcept {}

  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

class distanceField_t {
 public:
  // Source pixels of these values are seeds.
  static constexpr uint8_t seedCode = 250;
  static constexpr uint8_t lineCode = 0;

  // The source's size.
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // Column x of row y of the source: a pixel outside the stored box is a seed.
  distanceVector_t at(int x, int y) const {
    x -= storedX_;
    y -= storedY_;
    return x >= 0 && y >= 0 && x < storedColumns_ && y < storedRows_ ? stored(x, y) : distanceVector_t{0, 0};
  }

  // Only the box round the pixels that did not start as seeds is stored, with a pixel of
  // seeds round it where the source goes on: the vectors elsewhere are all (0, 0). Its
  // first column is a multiple of 16, so that the source's pixels are read in the same
  // sixteens as without the box. Rows and columns from here on count from its corner.
  int storedX() const { return storedX_; }
  int storedY() const { return storedY_; }
  int storedRows() const { return storedRows_; }
  int storedColumns() const { return storedColumns_; }
  distanceVector_t& stored(int x, int y) { return vectors_[static_cast<size_t>(y) * storedColumns_ + x]; }
  const distanceVector_t& stored(int x, int y) const {
    return vectors_[static_cast<size_t>(y) * storedColumns_ + x];
  }
  // The source's size and the stored box; the vectors keep whatever they held.
  void resize(int rows, int columns, int storedX, int storedY, int storedRows, int storedColumns);
  // The vectors' storage as at least count bytes, for another step of a layer to use
  // between two fields: it holds whatever it held, and the field is lost until it is made
  // again. Valid until the next resize or borrow.
  uint8_t* borrowBytes(size_t count);

  // Every pixel of the first and last row and column counts as a seed too.
  bool bordersAreSeeds = false;
  // Distances are only followed this far; kept well below 32767 by the caller.
  int32_t reach = 0;
  int32_t reachSquared = 0;

  void setReach(int32_t value) {
    reach = value;
    reachSquared = value * value;
  }

  // Per stored row, the columns from the first pixel that did not start as a seed to one past the
  // last: only those can change, so the passes look nowhere else. beyondReach: every pixel
  // of the row is known to lie beyond the reach; such a row next to another offers nothing.
  struct openSpan_t {
    int first;
    int end;
    bool beyondReach;
  };
  std::vector<openSpan_t>& openSpans() { return openSpans_; }

  // Per row, the stretches of its open span the passes walk: split where at least
  // minSeedGap seeds lie between, which never change and start a walk afresh. Row y's are
  // openRuns()[rowRuns()[y]] up to openRuns()[rowRuns()[y + 1]].
  static constexpr int minSeedGap = 64;
  struct openRun_t {
    int first;
    int end;
  };
  std::vector<openRun_t>& openRuns() { return openRuns_; }
  const std::vector<openRun_t>& openRuns() const { return openRuns_; }
  std::vector<uint32_t>& rowRuns() { return rowRuns_; }
  const std::vector<uint32_t>& rowRuns() const { return rowRuns_; }

  // Per column of the row a pass is on, the best offer of the row it has finished and that
  // offer's squared length (INT32_MAX for none): that row no longer changes.
  struct rowOffers_t {
    std::vector<distanceVector_t, unsetAllocator_t<distanceVector_t>> vectors;
    std::vector<int32_t, unsetAllocator_t<int32_t>> lengths;
  };
  rowOffers_t& rowOffers() { return rowOffers_; }

 private:
  int rows_ = 0;
  int columns_ = 0;
  int storedX_ = 0, storedY_ = 0, storedRows_ = 0, storedColumns_ = 0;
  std::vector<distanceVector_t, unsetAllocator_t<distanceVector_t>> vectors_;
  std::vector<openSpan_t> openSpans_;
  std::vector<openRun_t> openRuns_;
  std::vector<uint32_t> rowRuns_;
  rowOffers_t rowOffers_;
};

// Sizes the field to the source, starts every pixel beyond reach and the seeds at (0, 0),
// then runs the forward and the backward pass. The outermost rows and columns keep their
// start values.
void makeDistanceField(distanceField_t& field, const PixRChar& source);

// Replaces out by the unit pixel sides between the pixels within distance a of a seed and
// those beyond it, unordered, looking only at pixels less than three pixels inside the
// distance; nothing for a field of fewer than four rows. The field is one makeDistanceField
// made.
void traceDistanceContour(const distanceField_t& field, int32_t a, std::vector<twoDsegm_t>& out);
