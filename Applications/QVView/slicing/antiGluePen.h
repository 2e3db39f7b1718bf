#pragma once
// The anti-glue pens' strokes over the waste pixels of a work raster: the back-and-forth
// fill, the pixels a pen covers along a stroke, and the tidying and travel order of the
// stroke lists.

#include <cstdint>
#include <functional>
#include <vector>

#include "byteRaster.h"
#include "distanceField.h"
#include "loopAssembly.h"
#include "pixRChar.h"
#include "vec2d.h"

// Work raster codes of the pens.
inline constexpr uint8_t wasteCode = 60;
inline constexpr uint8_t heldBackWasteCode = 80;
inline constexpr uint8_t heldBackCoveredCode = 100;
inline constexpr uint8_t coveredCode = 128;

struct antiGluePen_t {
  antiGluePen_t(int radius, bool allowDoubleAG, int safeDistance);

  int radius;
  int columns = 0;
  int rows = 0;
  // Links found far away may run over pixels already coated.
  bool allowDoubleAG;
  // Half-width of the pen's disk at each row offset 0 ... radius.
  std::vector<int> chord;
  int safeDistance;
};

using strokeLists_t = std::vector<segmentPath_t>;

// Covers the waste pixels (60) of the work raster that lie farther than the pen's radius
// plus its safe distance from every seed of the field with row strokes, appending them
// to lists; covered pixels become 128.
void fillStrokes(antiGluePen_t& pen, pixRCharHandle_t& work, const distanceField_t& field, strokeLists_t& lists);

// Per pixel of a field, bit k set when its nearest seed lies above 0 and at most
// sqrt(limits[k]) away: the pens of a layer look their reach up here once for all,
// instead of in the field's vectors, four times the size.
struct penReach_t {
  static constexpr size_t maxLimits = 8;
  int rows = 0;
  int columns = 0;
  // Room that another step of the layer lends for the bits: at least the bytes asked for,
  // whatever they hold, or null for none; the reach's own when empty or null.
  std::function<uint8_t*(size_t)> room;
  // rows times columns of them, in room or in own.
  uint8_t* bits = nullptr;
  std::vector<uint8_t> own;
  // The field they were marked from, made from the work raster the pens fill: seeds never
  // change, so only the field's open runs can hold pixels a pen covers or holds back, and
  // the fill looks nowhere else. Null: the fill looks at every pixel.
  const distanceField_t* field = nullptr;
};

// At most maxLimits limits. Pixels of work that are part (0) or kept clear (250) in whole
// blocks are left 0: no pen ever looks their reach up. The field must outlive the fills.
void markPenReach(const distanceField_t& field, const PixRChar& work, const std::vector<int64_t>& limits,
                  penReach_t& reach);

// The fill above with the pen's reach, the square of its radius plus its safe distance,
// being bit of reach.
void fillStrokes(antiGluePen_t& pen, pixRCharHandle_t& work, const penReach_t& reach, int bit, strokeLists_t& lists);

// Marks the waste pixels (60) under the pen's capsule along the chord of each segment as
// covered (128), held-back ones (80) as held-back covered (100).
void coverLoop(const antiGluePen_t& pen, pixRCharHandle_t& work, const segmentPath_t& loop);
void coverSegment(const antiGluePen_t& pen, pixRCharHandle_t& work, const vec2d_t& begin, const vec2d_t& end);

// Whether every pixel of the 4-connected line is waste, or covered where that is allowed.
bool lineIsClear(byteRaster_t& work, int x0, int y0, int x1, int y1, bool coveredAllowed);

// Splices lists of fewer than six segments into other lists where a clear link reaches.
void tidyShortLists(const antiGluePen_t& pen, pixRCharHandle_t& work, strokeLists_t& lists);

// A list in the travel order, by the chord from its start to its end.
struct loopOrderEntry_t {
  twoDsegm_t chord;
  int list = 0;
  bool reversed = false;
};

// The non-empty lists, each next the one whose start (or end, when reversing is allowed,
// then marked reversed) lies nearest the previous one's end; ties keep the earlier.
std::vector<loopOrderEntry_t> travelOrder(const strokeLists_t& lists, bool allowReverse);

// Writes every list into out, each next the one whose start (or end, when reversing is
// allowed) lies nearest the previous one's end.
void orderLists(const strokeLists_t& lists, segmentPath_t& out, bool allowReverse);
