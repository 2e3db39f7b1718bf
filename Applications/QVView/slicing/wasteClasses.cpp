// The waste classes of a layer and the cuts that separate them.

#include "wasteClasses.h"

#include <algorithm>

#include "big3dMachine.h"
#include "byteRaster.h"
#include "rasterLabels.h"

// Cleans a layer's class picture and turns the borders between kinds of waste into cut loops.
// wasteCutsOfLayer fetches the picture, cleanClasses opens three classes in turn and hands the
// pixels they lost to neighbours, and the unit sides between the remaining classes are then joined
// into loops. The openings share one work raster, which cityBlockDistance refills on each call.
// Lost pixels carry 231 in the picture itself until reassignRemoved, so that step has to follow
// the openings.
int cityBlockDistance(const PixRChar& classes, pixRCharHandle_t& work, uint8_t classValue, bool inside) {
  const uint32_t rows = classes.rows(), columns = classes.columns();
  if (!work || work->rows() != rows || work->columns() != columns || work->bytesPerPixel() != 1)
    work = pixRCharHandle_t::make(rows, columns, 1);
  byteRaster_t d(work);
  int count = 0;
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* source = classes.data() + size_t(y) * classes.rowBytes();
    uint8_t* row = d.row(int(y));
    for (uint32_t x = 0; x < columns; ++x) {
      const bool member = source[x] == classValue;
      count += member;
      // The outermost rows and columns keep this value, since both sweeps skip them: with inside
      // set, a member there stays at 250, so the picture's edge does not count as a border of the
      // class.
      row[x] = member == inside ? distanceCap : 0;
    }
  }
  const int h = int(rows), w = int(columns);
  const auto lower = [](uint8_t& v, int candidate) {
    if (candidate < v) v = static_cast<uint8_t>(candidate);
  };
  // Sweeps forward from the left and above, then back from the right and below. Across a long
  // upright strip five pixels wide the first gives 1 2 3 4 5 and the second makes it 1 2 3 2 1.
  for (int y = 1; y + 1 < h; ++y)
    for (int x = 1; x + 1 < w; ++x) {
      uint8_t& v = d.at(x, y);
      // A candidate is at least 1, so 0 and 1 cannot get lower.
      if (v <= 1) continue;
      lower(v, d.at(x - 1, y) + 1);
      lower(v, d.at(x, y - 1) + 1);
      lower(v, d.at(x - 1, y - 1) + 2);
      lower(v, d.at(x + 1, y - 1) + 2);
    }
  for (int y = h - 2; y >= 1; --y)
    for (int x = w - 2; x >= 1; --x) {
      uint8_t& v = d.at(x, y);
      if (v <= 1) continue;
      lower(v, d.at(x + 1, y) + 1);
      lower(v, d.at(x, y + 1) + 1);
      lower(v, d.at(x - 1, y + 1) + 2);
      lower(v, d.at(x + 1, y + 1) + 2);
    }
  return count;
}

// Erodes and regrows by the same distance, so away from the picture's edge the growth stays within
// the original class. With radius 2, a long strip five wide (1 2 3 2 1) keeps its middle line and
// regains its width; one four wide (1 2 2 1) vanishes.
int openClass(pixRCharHandle_t& classes, pixRCharHandle_t& work, uint8_t classValue, int radius) {
  const int members = cityBlockDistance(*classes.get(), work, classValue, true);
  byteRaster_t c(classes);
  byteRaster_t d(work);
  int marked = 0;
  for (int y = 1; y + 1 < c.rows(); ++y)
    for (int x = 1; x + 1 < c.columns(); ++x) {
      const int v = d.at(x, y);
      if (v > 0 && v <= radius) {
        c.at(x, y) = removedClassCode;
        ++marked;
      }
    }
  const int remaining = members - marked;
  // Nothing is left to grow from: the marked pixels stay 231 for reassignRemoved.
  if (remaining == 0) return 0;
  cityBlockDistance(*classes.get(), work, classValue, false);
  byteRaster_t grown(work);
  for (int y = 1; y + 1 < c.rows(); ++y)
    for (int x = 1; x + 1 < c.columns(); ++x) {
      const int v = grown.at(x, y);
      if (v > 0 && v <= radius) c.at(x, y) = classValue;
    }
  return remaining;
}

// Codes spread in place, so one sweep fills a whole run: 5 231 231 7 becomes 5 5 5 7. The sweep
// back serves pixels whose donor lies to the right or below.
void reassignRemoved(pixRCharHandle_t& classes) {
  byteRaster_t c(classes);
  const int h = c.rows(), w = c.columns();
  const auto donor = [](uint8_t v) { return v != removedClassCode && v != 0; };
  int left = 0;
  for (int y = 1; y + 1 < h; ++y)
    for (int x = 1; x + 1 < w; ++x) {
      uint8_t& v = c.at(x, y);
      if (v != removedClassCode) continue;
      if (donor(c.at(x - 1, y)))
        v = c.at(x - 1, y);
      else if (donor(c.at(x, y - 1)))
        v = c.at(x, y - 1);
      else
        ++left;
    }
  for (int y = h - 2; y >= 1 && left > 0; --y)
    for (int x = w - 2; x >= 1 && left > 0; --x) {
      uint8_t& v = c.at(x, y);
      if (v != removedClassCode) continue;
      if (donor(c.at(x + 1, y)))
        v = c.at(x + 1, y);
      else if (donor(c.at(x, y + 1)))
        v = c.at(x, y + 1);
      else
        continue;
      --left;
    }
  if (left == 0) return;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (c.at(x, y) == removedClassCode) c.at(x, y) = 0;
}

void Big3dMachine::cleanClasses(pixRCharHandle_t& classes) const {
  pixRCharHandle_t work;
  // Pixels removed by one opening count as outside the class in the next, so a sliver cannot
  // thicken another class before that one is measured too.
  openClass(classes, work, classGap, darkAllIgnorePx);
  openClass(classes, work, classBelow, upDownIgnorePx);
  openClass(classes, work, classAbove, upDownIgnorePx);
  reassignRemoved(classes);
}

namespace {

// Cuts between waste under an overhang and waste above or beside the models, for every
// region that holds enough of both.
void upDownSides(byteRaster_t& classes, byteRaster_t& labels, std::vector<twoDsegm_t>& sides) {
  // The test is strict: a region needs at least 31 pixels of each kind.
  constexpr int enough = 30;
  const int h = classes.rows(), w = classes.columns();
  const auto rowHas = [&](int y, uint32_t label) {
    for (int x = 0; x < w; ++x)
      if (labels.word(x, y) == label) return true;
    return false;
  };
  const auto facesOpen = [&](int x, int y) {
    const uint8_t v = classes.at(x, y);
    return v == classAbove || v == classNoModel;
  };
  int cursorX = 1, cursorY = 1;
  // Each turn takes the next label and erases it at the end, which is what moves the search on and
  // finally ends it. The label raster is used up afterwards.
  for (;;) {
    uint32_t label = 0;
    for (int y = cursorY; y < h && label == 0; ++y)
      for (int x = y == cursorY ? cursorX : 1; x < w; ++x)
        if (labels.word(x, y) != 0) {
          label = labels.word(x, y);
          cursorX = x;
          cursorY = y;
          break;
        }
    if (label == 0) return;

    int above = 0, below = 0;
    bool qualifies = false;
    // A connected region leaves no row empty between its first and last, so the first row without
    // the label ends the scan.
    for (int y = cursorY; y < h && !qualifies && rowHas(y, label); ++y)
      for (int x = 0; x < w && !qualifies; ++x) {
        if (labels.word(x, y) != label) continue;
        above += classes.at(x, y) == classAbove;
        below += classes.at(x, y) == classBelow;
        qualifies = above > enough && below > enough;
      }
    if (qualifies) {
      // Sides are taken from the classBelow pixel only, so a border between two pixels is added
      // once.
      for (int y = cursorY; y <= h - 2 && (y == cursorY || rowHas(y - 1, label)); ++y)
        for (int x = 1; x <= w - 2; ++x)
          if (labels.word(x, y) == label && classes.at(x, y) == classBelow) appendFacingSides(x, y, facesOpen, sides);
    }
    for (int y = cursorY; y < h; ++y) {
      bool had = false;
      for (int x = 0; x < w; ++x)
        if (labels.word(x, y) == label) {
          labels.setWord(x, y, 0);
          had = true;
        }
      if (!had) break;
    }
  }
}

}  // namespace

void Big3dMachine::wasteCutsOfLayer(double z, std::vector<segmentPath_t>& out) const {
  if (!useUpDownDivision && !useDarkAllDivision) return;
  pixRCharHandle_t classes = grid.classPicture(static_cast<float>(z - origin.z));
  cleanClasses(classes);
  pixRCharHandle_t labelRaster;
  labelComponents(*classes.get(), labelRaster, 0);
  byteRaster_t c(classes);
  byteRaster_t labels(labelRaster);
  std::vector<twoDsegm_t> sides;
  if (useUpDownDivision) upDownSides(c, labels, sides);
  if (useDarkAllDivision) {
    // Reads the classes alone, as upDownSides may have erased the labels.
    const auto facesOther = [&](int x, int y) {
      const uint8_t v = c.at(x, y);
      return v != classGap && v != 0;
    };
    for (int y = 1; y + 1 < c.rows(); ++y)
      for (int x = 1; x + 1 < c.columns(); ++x)
        if (c.at(x, y) == classGap) appendFacingSides(x, y, facesOther, sides);
  }
  assembleLoops(sides, out, 1, gridFrame());
}

void wasteCutsAtLayer(const Big3dMachine& machine, const layerHeights_t& heights, int layer,
                      std::vector<twoDsegm_t>& out) {
  std::vector<segmentPath_t> loops;
  machine.wasteCutsOfLayer(heights.layerZ(layer), loops);
  // The loops are local, so their segments can be moved out; where one loop ends and the next
  // begins is not kept.
  for (segmentPath_t& loop : loops)
    for (twoDsegm_t& segment : loop) out.push_back(std::move(segment));
}
