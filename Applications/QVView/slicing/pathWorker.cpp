/*
 * Plans the pen paths of one window of layers on a pixel raster. The lower record's picture is
 * copied, adjusted by the fold planner and by the record above, and given its keep-clear areas and
 * seams. A distance field over that raster then yields the contour for the first pen and the reach
 * of the others, whose strokes fill what remains. Paths stay in pixels until the end, when they
 * are turned back if the raster was transposed, moved to the table and, for contours, fitted with
 * arcs. The stroke direction and its mean length carry over between calls, so windows that change
 * them depend on the order of planning.
 */
#include "pathWorker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "antiGluePen.h"
#include "arcFitter.h"
#include "byteRaster.h"
#include "distanceField.h"
#include "layerRandom.h"
#include "pixelBlocks.h"
#include "scanFiller.h"
#include "sectionCloser.h"

// Pixel (r, c) moves to (c, r): in a raster of 3 rows and 5 columns, row 1, column 4 lands at
// offset 4 * 3 + 1 = 13. Of a wider pixel only the first byte is taken.
pixRCharHandle_t transposedRaster(const pixRCharHandle_t& raster, pixRCharHandle_t* storage) {
  const uint32_t rows = raster->rows(), columns = raster->columns();
  // The storage is written over only when nobody else holds it and its size fits exactly. The
  // result is then a view of its memory, so the storage has to outlive it and its old contents are
  // lost.
  const bool over = storage && *storage && (*storage)->refCount() == 1 && (*storage)->bytesPerPixel() == 1 &&
                    (*storage)->byteCount() == size_t(rows) * columns;
  pixRCharHandle_t out = over ? pixRCharHandle_t::adopt(new PixRChar(columns, rows, 1, storage->writable()->data()))
                              : pixRCharHandle_t::make(columns, rows, 1);
  uint8_t* data = out.writable()->data();
  const uint8_t* source = raster->data();
  const size_t rowBytes = raster->rowBytes(), step = raster->bytesPerPixel();
  // In tiles, so that the writes down the columns stay in the cache.
  constexpr uint32_t tile = 64;
  for (uint32_t r0 = 0; r0 < rows; r0 += tile)
    for (uint32_t c0 = 0; c0 < columns; c0 += tile) {
      const uint32_t r1 = std::min(rows, r0 + tile), c1 = std::min(columns, c0 + tile);
      for (uint32_t c = c0; c < c1; ++c) {
        uint8_t* to = data + size_t(c) * rows;
        const uint8_t* from = source + size_t(c) * step;
        for (uint32_t r = r0; r < r1; ++r) to[r] = from[size_t(r) * rowBytes];
      }
    }
  return out;
}

// The three lists run in parallel, one entry per tool, and tool 0 is the one that draws the
// contours. Lengths round to the nearest pixel: 0.23 mm at 0.1 mm per pixel becomes 2.
void pathWorker_t::addTool(double radius, bool allowDouble, double safeDistance) {
  toolRadiusPx.push_back(static_cast<int>(radius / grid.frame.pixel + 0.5));
  allowDoubleAG.push_back(allowDouble ? 1 : 0);
  safeDistancePx.push_back(static_cast<int>(safeDistance / grid.frame.pixel + 0.5));
}

namespace {

// A one-pixel gap between two keep-clear runs is closed, and every run gets a part pixel
// on each side, so that no pen crosses from one side of a seam to the other.
void seamRows(byteRaster_t& w) {
  // The last row and the last column are not walked, which keeps the look at row[x + 1] inside the
  // row. With K for keep-clear and a for another code, the row a a K a K a a becomes a 0 K 0 K 0
  // a.
  const int end = w.columns() - 1;
  for (int y = 0; y + 1 < w.rows(); ++y) {
    uint8_t* row = w.row(y);
    // Nothing changes before a row's first keep-clear pixel.
    const void* found = end > 1 ? std::memchr(row, uncoatedCode, size_t(end)) : nullptr;
    if (!found) continue;
    bool inRun = row[0] == uncoatedCode;
    for (int x = std::max(1, int(static_cast<const uint8_t*>(found) - row)); x < end; ++x) {
      // Nothing changes either inside a run or between runs.
      if (x + 16 <= end) {
        const pixelMask16_t keepClear = loadPixels(row + x) == uncoatedCode;
        // Sixteen pixels that all continue the present state need no change; x moves by 15 here
        // and by one more in the loop.
        if (inRun ? allPixels(keepClear) : !anyPixel(keepClear)) {
          x += 15;
          continue;
        }
      }
      if (row[x] == uncoatedCode) {
        if (!inRun) row[x - 1] = 0;
        inRun = true;
      } else if (inRun) {
        row[x] = 0;
        if (row[x + 1] != uncoatedCode) inRun = false;
      }
    }
  }
}

// Each column on its own, walked down; all columns a row at a time, which the raster's
// memory order favours.
void seamColumns(byteRaster_t& w) {
  if (w.rows() < 1 || w.columns() < 3) return;
  std::vector<uint8_t> inRun(size_t(w.columns()));
  // The first row only sets the starting state of each column, since it has no row above to write
  // to.
  for (int x = 1; x + 1 < w.columns(); ++x) inRun[size_t(x)] = w.at(x, 0) == uncoatedCode;
  const int end = w.columns() - 1;
  for (int y = 1; y + 1 < w.rows(); ++y) {
    uint8_t* above = w.row(y - 1);
    uint8_t* row = w.row(y);
    const uint8_t* below = w.row(y + 1);
    for (int x = 1; x < end; ++x) {
      // Columns whose pixel continues their run, or their gap, are left as they are.
      if (x + 16 <= end &&
          !anyPixel((loadPixels(row + x) == uncoatedCode) != (loadPixels(inRun.data() + x) != 0))) {
        x += 15;
        continue;
      }
      uint8_t& v = row[x];
      uint8_t& run = inRun[size_t(x)];
      if (v == uncoatedCode) {
        if (!run) above[x] = 0;
        run = 1;
      } else if (run) {
        // Unlike in the rows, a one-pixel gap takes the keep-clear code itself, so a a K a K a a
        // read downwards becomes a 0 K K K 0 a.
        if (below[x] == uncoatedCode) {
          v = uncoatedCode;
        } else {
          v = 0;
          run = 0;
        }
      }
    }
  }
}

// The strip picture, with the waste that is outside the block one window up kept clear too,
// written over spare when it can be.
pixRCharHandle_t keptClearAbove(const PixRChar& strip, const PixRChar& aClass, const PixRChar& bClass,
                                pixRCharHandle_t spare) {
  pixRCharHandle_t handle = reusedRaster(spare, strip.rows(), strip.columns(), 1);
  byteRaster_t mask(handle);
  const int columns = mask.columns();
  for (int y = 0; y < mask.rows(); ++y) {
    uint8_t* out = mask.row(y);
    const uint8_t* in = strip.data() + size_t(y) * strip.rowBytes();
    const uint8_t* a = aClass.data() + size_t(y) * aClass.rowBytes();
    const uint8_t* b = bClass.data() + size_t(y) * aClass.rowBytes();
    int x = 0;
    // The blocks of sixteen and the single pixels after them apply the same rule, so a change to
    // one has to be made in the other.
    for (; x + 16 <= columns; x += 16)
      storePixels(out + x, setWhere(loadPixels(in + x),
                                    (loadPixels(a + x) == layerWasteCode) & (loadPixels(b + x) == outsideCode),
                                    outsideCode));
    for (; x < columns; ++x) out[x] = a[x] == layerWasteCode && b[x] == outsideCode ? outsideCode : in[x];
  }
  return handle;
}

// Inside the strip: waste one window up is coated now, and parts that end below it
// become line.
void classesOfWindow(byteRaster_t& w, const PixRChar& mask, const PixRChar& aClass, const PixRChar& bClass) {
  const int columns = w.columns();
  for (int y = 0; y < w.rows(); ++y) {
    // One offset serves the mask and both pictures, so all three need the same row length.
    const size_t offset = size_t(y) * aClass.rowBytes();
    uint8_t* row = w.row(y);
    const uint8_t *m = mask.data() + offset, *a = aClass.data() + offset, *b = bClass.data() + offset;
    int x = 0;
    for (; x + 16 <= columns; x += 16) {
      const pixels16_t av = loadPixels(a + x), cv = loadPixels(b + x), v = loadPixels(row + x);
      const pixelMask16_t inside = loadPixels(m + x) != outsideCode;
      const pixelMask16_t aOutside = av == outsideCode;
      // Each rule asks for a different code in the upper picture, so at most one fits a pixel and
      // their order does not matter. The last one concerns pixels the fold planner changed,
      // because the raster started as a copy of the lower picture.
      const pixelMask16_t toWaste = ((aOutside | (av == 0)) & (cv == layerWasteCode)) |
                                    ((v == outsideCode) & (av == layerWasteCode) & (cv == outsideCode));
      const pixelMask16_t toLine = aOutside & (cv == 0);
      storePixels(row + x, setWhere(setWhere(v, inside & toWaste, layerWasteCode), inside & toLine, 0));
    }
    for (; x < columns; ++x) {
      if (m[x] == outsideCode) continue;
      const uint8_t av = a[x], cv = b[x];
      uint8_t& v = row[x];
      if ((av == outsideCode || av == 0) && cv == layerWasteCode) v = layerWasteCode;
      if (av == outsideCode && cv == 0) v = 0;
      if (v == outsideCode && av == layerWasteCode && cv == outsideCode) v = layerWasteCode;
    }
  }
}

// The strip polygon's inside is kept clear.
void keepClearInside(byteRaster_t& w, const std::vector<vec2d_t>& polygon) {
  scanFiller_t filler;
  filler.addPolygon(polygon.data(), polygon.size(), 1);
  const scanPolygon_t& bounds = filler.polygons.front();
  std::vector<uint8_t> buffer(size_t(w.columns()));
  const int columns = w.columns();
  for (int y = 0; y < w.rows(); ++y) {
    // Rows whose centre misses the polygon's height fill nothing.
    const float centre = static_cast<float>(y) + 0.5f;
    if (!(bounds.min.y <= centre && centre <= bounds.max.y)) continue;
    // Cleared for each row, or pixels filled for the row before would be kept clear here as well.
    std::fill(buffer.begin(), buffer.end(), 0);
    filler.fillRow(buffer.data(), columns, y);
    uint8_t* row = w.row(y);
    int x = 0;
    for (; x + 16 <= columns; x += 16)
      storePixels(row + x, setWhere(loadPixels(row + x), loadPixels(buffer.data() + x) != 0, outsideCode));
    for (; x < columns; ++x)
      if (buffer[size_t(x)]) row[x] = outsideCode;
  }
}

// Path 0 is left out because it belongs to the contour pen. Strokes of 3 and 5 pixels give (9 +
// 25) / 2 = 17, and no strokes give 0 instead of a division by zero.
double meanSquaredLength(const std::vector<segmentPath_t>& paths) {
  double sum = 0;
  size_t count = 0;
  for (size_t k = 1; k < paths.size(); ++k)
    for (const twoDsegm_t& s : paths[k]) {
      sum += (s.endPoint() - s.begPoint()).lengthSquared();
      ++count;
    }
  return count ? sum / double(count) : 0.0;
}

void swapAxes(segmentPath_t& path) {
  for (twoDsegm_t& s : path) {
    const vec2d_t b = s.begPoint(), e = s.endPoint();
    // Each segment is rebuilt as a line between its swapped ends, which would flatten an arc to
    // its chord; planLayer therefore swaps before it fits arcs.
    s = twoDsegm_t::makeLine({b.y, b.x}, {e.y, e.x});
  }
}

void toTable(segmentPath_t& path, const pixelFrame_t& frame) {
  for (twoDsegm_t& s : path) {
    // Scaling comes first because the origin is already in table units: pixel 100 at 0.1 mm with
    // an origin of 5 mm lands at 15 mm.
    s->scale(frame.pixel);
    s->translate(frame.origin);
  }
}

}  // namespace

// True for the windows that change the direction or the mean stroke kept for later ones; the
// others only read the direction.
bool pathWorker_t::carriesState(int first, int window) const {
  return roleOf(first, window) != planningRole_t::none;
}

planningRole_t pathWorker_t::roleOf(int first, int window) const {
  const int n = std::max(window, 1);
  // The window's number is first / n rounded up, so first = 9 with n = 4 gives 12 / 4 = 3.
  // planLayer works out the same phase itself, and the two have to agree. Both roles fall together
  // only when directionPeriod is 1.
  const int x = ((first + n - 1) / n + 3) % directionPeriod;
  const bool toggles = x == 0, setsStroke = x + 1 == directionPeriod;
  return toggles && setsStroke ? planningRole_t::both
         : toggles             ? planningRole_t::toggles
         : setsStroke          ? planningRole_t::setsStroke
                               : planningRole_t::none;
}

std::vector<segmentPath_t>& pathWorker_t::planLayer(int first, int window, segmentPath_t& zFoldList) {
  zFoldArea = 1000;
  for (segmentPath_t& p : paths) p.clear();
  if (toolRadiusPx.empty()) return paths;
  const int n = std::max(window, 1);

  // Both records are fetched before the random sequence is seeded, so that any numbers drawn while
  // building them cannot shift the ones used for the paths.
  layerRecord_t& a = grid.record(first);
  const layerRecord_t& b = grid.record(first + n);
  // The records may have been built just now or earlier.
  seedLayerRandom(first, layerRandomStep_t::toolPaths);
  // The first record's strip picture with what the window above keeps clear, on the grid's
  // cut picture: the records are built and it is free until the next. A layer that threw
  // may have left a view over the one held before.
  transposed_.releasePixRChar();
  cutPicture_ =
      keptClearAbove(*a.stripPicture.get(), *a.layerPicture.get(), *b.layerPicture.get(), grid.takeCutPicture());
  const PixRChar& mask = *cutPicture_.get();
  const int maxRadius = *std::max_element(toolRadiusPx.begin(), toolRadiusPx.end());
  const size_t minTool = size_t(std::min_element(toolRadiusPx.begin(), toolRadiusPx.end()) - toolRadiusPx.begin());

  const PixRChar& layer = *a.layerPicture.get();
  // A copy is worked on because classesOfWindow still compares it with the record's own picture.
  work_ = reusedRaster(work_, layer.rows(), layer.columns(), 1);
  std::memcpy(work_.writable()->data(), layer.data(), layer.byteCount());
  const int g = (first + n - 1) / n;
  {
    zFoldPlanner_t& planner = planner_;
    planner.zFoldArea = 0;
    planner.frame = grid.frame;
    planner.zFoldEdgeDistancePx = zFoldEdgeDistancePx;
    planner.zFoldRatio = zFoldRatio;
    planner.zFoldMinArea = zFoldMinArea;
    planner.zFoldMaxArea = zFoldMaxArea;
    planner.planPatches(work_, a.regionLabels, g % 2 != 0, mask, zFoldList, g, a.regions);
    zFoldArea = planner.zFoldArea;
    unusedLimit = 20;
  }

  byteRaster_t w(work_);
  classesOfWindow(w, mask, *a.layerPicture.get(), *b.layerPicture.get());
  if (a.stripPoints.size() > 2) keepClearInside(w, a.stripPoints);
  // The seams come last, when every keep-clear pixel is in place; a region marked later would have
  // no border around it.
  seamRows(w);
  seamColumns(w);

  paths.resize(toolRadiusPx.size());
  const int x = (g + 3) % directionPeriod;
  const bool toggleWindow = x == 0;
  const bool lastBeforeToggle = x + 1 == directionPeriod;
  // The turn applies to this window at once and may be taken back at the end, after its strokes
  // have been measured.
  if (toggleWindow) transposed = !transposed;
  // Over the cut picture, which the mask no longer needs.
  if (transposed) transposed_ = transposedRaster(work_, &cutPicture_);
  pixRCharHandle_t& work = transposed ? transposed_ : work_;

  distanceField_t& field = field_;
  field.bordersAreSeeds = false;
  // Radii of 3 and 8 pixels give a reach of 2 * (8 + 3 + 10) = 42 pixels.
  field.setReach(2 * (maxRadius + toolRadiusPx[0] + 10));
  makeDistanceField(field, *work.get());
  traceDistanceContour(field, toolRadiusPx[0], paths[0]);
  std::vector<segmentPath_t> loops;
  {
    sectionCloser_t& closer = closer_;
    closer.tolerance = parameters.joinTolerance;
    closer.exactTolerance = parameters.exactJoinTolerance;
    closer.simplifyTolerance = parameters.simplifyTolerance;
    closer.run(std::move(paths[0]), false);
    simplifyLoops(closer.takeLoops(), parameters.simplifyTolerance, loops);
  }
  // The segments were moved into the closer; clearing gives the list a known state before the
  // finished contours are added at the end.
  paths[0].clear();

  const antiGluePen_t skinPen(toolRadiusPx[0], allowDoubleAG[0] != 0, safeDistancePx[0]);
  // The contours are covered in the raster before the reach is marked, so the fill pens work on
  // the raster as the contour pen left it.
  for (const segmentPath_t& loop : loops) coverLoop(skinPen, work, loop);
  // Every pen's reach from the field in one pass, bit k for tool k.
  const bool shareReach = toolRadiusPx.size() <= penReach_t::maxLimits;
  if (shareReach) {
    std::vector<int64_t> limits;
    for (size_t k = 0; k < toolRadiusPx.size(); ++k) {
      // The limits are squared distances: a radius of 5 with a safe distance of 1 gives 36.
      const int64_t reachPx = int64_t(toolRadiusPx[k]) + safeDistancePx[k];
      limits.push_back(reachPx * reachPx);
    }
    markPenReach(field, *work.get(), limits, reach_);
  }
  const auto fill = [&](antiGluePen_t& pen, size_t k, strokeLists_t& strokes) {
    if (shareReach)
      fillStrokes(pen, work, reach_, int(k), strokes);
    else
      fillStrokes(pen, work, field, strokes);
  };
  for (size_t k = 1; k < toolRadiusPx.size(); ++k) {
    antiGluePen_t pen(toolRadiusPx[k], allowDoubleAG[k] != 0, safeDistancePx[k]);
    strokeLists_t strokes;
    fill(pen, k, strokes);
    // The last tool goes over the raster a second time with a fresh pen. Both passes add to the
    // same lists, so their strokes are ordered together.
    if (k + 1 == toolRadiusPx.size()) {
      antiGluePen_t again(toolRadiusPx[k], allowDoubleAG[k] != 0, safeDistancePx[k]);
      fill(again, k, strokes);
    }
    orderLists(strokes, paths[k], true);
  }
  // The transposed raster may be a view of the cut picture's memory, so it is let go before that
  // picture returns to the grid.
  transposed_.releasePixRChar();
  grid.giveCutPicture(std::move(cutPicture_));

  int m = 0;
  // Both means are taken while the paths are still in pixels, so the two windows can be compared.
  if (lastBeforeToggle) meanSquaredStroke = meanSquaredLength(paths);
  if (toggleWindow) m = static_cast<int>(meanSquaredLength(paths));
  if (transposed) {
    for (segmentPath_t& p : paths) swapAxes(p);
    for (segmentPath_t& loop : loops) swapAxes(loop);
  }
  // If the mean was 900 before the turn and is 700 after it, the next windows go back to the old
  // direction. This window's paths keep the turned one, as they were already swapped back above.
  if (toggleWindow && m < meanSquaredStroke) transposed = !transposed;

  for (segmentPath_t& p : paths) toTable(p, grid.frame);
  for (segmentPath_t& loop : loops) toTable(loop, grid.frame);
  arcFitter_t fitter;
  // Path 0 has been empty since its contour segments were taken, so only fitted loops enter it
  // here, already in table units.
  for (const segmentPath_t& loop : loops) fitter.fitRuns(loop, paths[0]);
  // Added after the conversion, so the connector's coordinates are used as they stand. One without
  // length is left out.
  if (a.connector.owns() && !a.connector.begPoint().equals(a.connector.endPoint())) paths[minTool].push_back(a.connector);
  return paths;
}
