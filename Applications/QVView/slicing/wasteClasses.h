#pragma once
// Cleaning a layer's class picture of thin slivers, and the pixel sides where kinds of
// waste meet.

#include <cstdint>
#include <vector>

#include "pixRChar.h"
#include "twoDsegm.h"

inline constexpr uint8_t removedClassCode = 231;
inline constexpr uint8_t distanceCap = 250;

// Per pixel of work, the 4-neighbour distance, capped at 250: inside the class (from its
// border) or outside it (from the class). Answers the number of pixels of the class.
int cityBlockDistance(const PixRChar& classes, pixRCharHandle_t& work, uint8_t classValue, bool inside);

// Removes the parts of the class thinner than twice the radius (marked 231) and grows
// what survives back by the radius. Answers the number of pixels left after the erosion.
int openClass(pixRCharHandle_t& classes, pixRCharHandle_t& work, uint8_t classValue, int radius);

// Gives every 231 pixel the code of a waste neighbour, or 0 when none reaches it.
void reassignRemoved(pixRCharHandle_t& classes);

// Appends the unit sides of pixel (x, y) that face a neighbour passing the test, in the
// order right, bottom, left, top.
template <class Faces>
void appendFacingSides(int x, int y, Faces&& faces, std::vector<twoDsegm_t>& out) {
  const double c = x, r = y;
  if (faces(x + 1, y)) out.push_back(twoDsegm_t::makeLine({c + 1, r}, {c + 1, r + 1}));
  if (faces(x, y + 1)) out.push_back(twoDsegm_t::makeLine({c, r + 1}, {c + 1, r + 1}));
  if (faces(x - 1, y)) out.push_back(twoDsegm_t::makeLine({c, r + 1}, {c, r}));
  if (faces(x, y - 1)) out.push_back(twoDsegm_t::makeLine({c, r}, {c + 1, r}));
}

class Big3dMachine;

// The height of each layer of a build, as the Z slicer gives it.
class layerHeights_t {
 public:
  virtual ~layerHeights_t() = default;
  virtual double layerZ(int layer) const = 0;
};

// Appends the segments of the layer's waste separation cuts, loop after loop.
void wasteCutsAtLayer(const Big3dMachine& machine, const layerHeights_t& heights, int layer,
                      std::vector<twoDsegm_t>& out);
