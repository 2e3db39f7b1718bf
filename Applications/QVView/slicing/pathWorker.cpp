#include "pathWorker.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "antiGluePen.h"
#include "arcFitter.h"
#include "byteRaster.h"
#include "distanceField.h"
#include "layerRandom.h"
#include "scanFiller.h"
#include "sectionCloser.h"

pixRCharHandle_t transposedRaster(const pixRCharHandle_t& raster) {
  const uint32_t rows = raster->rows(), columns = raster->columns();
  pixRCharHandle_t out = pixRCharHandle_t::make(columns, rows, 1);
  uint8_t* data = out.writable()->data();
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < columns; ++c) data[size_t(c) * rows + r] = raster.pixelValue(r, c);
  return out;
}

void pathWorker_t::addTool(double radius, bool allowDouble, double safeDistance) {
  toolRadiusPx.push_back(static_cast<int>(radius / grid.frame.pixel + 0.5));
  allowDoubleAG.push_back(allowDouble ? 1 : 0);
  safeDistancePx.push_back(static_cast<int>(safeDistance / grid.frame.pixel + 0.5));
}

namespace {

// A one-pixel gap between two keep-clear runs is closed, and every run gets a part pixel
// on each side, so that no pen crosses from one side of a seam to the other.
void seamRows(byteRaster_t& w) {
  for (int y = 0; y + 1 < w.rows(); ++y) {
    uint8_t* row = w.row(y);
    bool inRun = row[0] == uncoatedCode;
    for (int x = 1; x + 1 < w.columns(); ++x) {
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
  for (int x = 1; x + 1 < w.columns(); ++x) inRun[size_t(x)] = w.at(x, 0) == uncoatedCode;
  for (int y = 1; y + 1 < w.rows(); ++y) {
    uint8_t* above = w.row(y - 1);
    uint8_t* row = w.row(y);
    const uint8_t* below = w.row(y + 1);
    for (int x = 1; x + 1 < w.columns(); ++x) {
      uint8_t& v = row[x];
      uint8_t& run = inRun[size_t(x)];
      if (v == uncoatedCode) {
        if (!run) above[x] = 0;
        run = 1;
      } else if (run) {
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
    s = twoDsegm_t::makeLine({b.y, b.x}, {e.y, e.x});
  }
}

void toTable(segmentPath_t& path, const pixelFrame_t& frame) {
  for (twoDsegm_t& s : path) {
    s->scale(frame.pixel);
    s->translate(frame.origin);
  }
}

}  // namespace

bool pathWorker_t::carriesState(int first, int window) const {
  const int n = std::max(window, 1);
  const int x = ((first + n - 1) / n + 3) % directionPeriod;
  return x == 0 || x + 1 == directionPeriod;
}

std::vector<segmentPath_t>& pathWorker_t::planLayer(int first, int window, segmentPath_t& zFoldList) {
  zFoldArea = 1000;
  for (segmentPath_t& p : paths) p.clear();
  if (toolRadiusPx.empty()) return paths;
  const int n = std::max(window, 1);

  layerRecord_t& a = grid.record(first);
  const layerRecord_t& b = grid.record(first + n);
  // The records may have been built just now or earlier.
  seedLayerRandom(first, layerRandomStep_t::toolPaths);
  // Waste that is outside the block one window up is kept clear here too.
  {
    byteRaster_t mask(a.stripPicture);
    const PixRChar& aClass = *a.layerPicture.get();
    const PixRChar& bClass = *b.layerPicture.get();
    for (int y = 0; y < mask.rows(); ++y)
      for (int x = 0; x < mask.columns(); ++x) {
        const size_t i = size_t(y) * aClass.rowBytes() + size_t(x);
        if (aClass.data()[i] == layerWasteCode && bClass.data()[i] == outsideCode) mask.at(x, y) = outsideCode;
      }
  }
  const int maxRadius = *std::max_element(toolRadiusPx.begin(), toolRadiusPx.end());
  const size_t minTool = size_t(std::min_element(toolRadiusPx.begin(), toolRadiusPx.end()) - toolRadiusPx.begin());

  pixRCharHandle_t work = a.layerPicture;
  work.writable();
  const int g = (first + n - 1) / n;
  {
    zFoldPlanner_t& planner = planner_;
    planner.zFoldArea = 0;
    planner.frame = grid.frame;
    planner.zFoldEdgeDistancePx = zFoldEdgeDistancePx;
    planner.zFoldRatio = zFoldRatio;
    planner.zFoldMinArea = zFoldMinArea;
    planner.zFoldMaxArea = zFoldMaxArea;
    pixRCharHandle_t labels = a.regionLabels;
    planner.planPatches(work, labels, g % 2 != 0, *a.stripPicture.get(), zFoldList, g, a.regions);
    zFoldArea = planner.zFoldArea;
    unusedLimit = 20;
  }

  byteRaster_t w(work);
  {
    const PixRChar& mask = *a.stripPicture.get();
    const PixRChar& aClass = *a.layerPicture.get();
    const PixRChar& bClass = *b.layerPicture.get();
    for (int y = 0; y < w.rows(); ++y)
      for (int x = 0; x < w.columns(); ++x) {
        const size_t i = size_t(y) * aClass.rowBytes() + size_t(x);
        if (mask.data()[i] == outsideCode) continue;
        const uint8_t av = aClass.data()[i], cv = bClass.data()[i];
        uint8_t& v = w.at(x, y);
        if ((av == outsideCode || av == 0) && cv == layerWasteCode) v = layerWasteCode;
        if (av == outsideCode && cv == 0) v = 0;
        if (v == outsideCode && av == layerWasteCode && cv == outsideCode) v = layerWasteCode;
      }
  }
  if (a.stripPoints.size() > 2) {
    scanFiller_t filler;
    filler.addPolygon(a.stripPoints.data(), a.stripPoints.size(), 1);
    std::vector<uint8_t> buffer(size_t(w.columns()));
    for (int y = 0; y < w.rows(); ++y) {
      std::fill(buffer.begin(), buffer.end(), 0);
      filler.fillRow(buffer.data(), w.columns(), y);
      for (int x = 0; x < w.columns(); ++x)
        if (buffer[size_t(x)]) w.at(x, y) = outsideCode;
    }
  }
  seamRows(w);
  seamColumns(w);

  paths.resize(toolRadiusPx.size());
  const int x = (g + 3) % directionPeriod;
  const bool toggleWindow = x == 0;
  const bool lastBeforeToggle = x + 1 == directionPeriod;
  if (toggleWindow) transposed = !transposed;
  if (transposed) work = transposedRaster(work);

  distanceField_t& field = field_;
  field.bordersAreSeeds = false;
  field.setReach(2 * (maxRadius + toolRadiusPx[0] + 10));
  makeDistanceField(field, *work.get());
  traceDistanceContour(field, toolRadiusPx[0], paths[0]);
  std::vector<segmentPath_t> loops;
  {
    sectionCloser_t closer;
    closer.tolerance = parameters.joinTolerance;
    closer.exactTolerance = parameters.exactJoinTolerance;
    closer.simplifyTolerance = parameters.simplifyTolerance;
    closer.run(std::move(paths[0]), false);
    simplifyLoops(closer.takeLoops(), parameters.simplifyTolerance, loops);
  }
  paths[0].clear();

  const antiGluePen_t skinPen(toolRadiusPx[0], allowDoubleAG[0] != 0, safeDistancePx[0]);
  for (const segmentPath_t& loop : loops) coverLoop(skinPen, work, loop);
  for (size_t k = 1; k < toolRadiusPx.size(); ++k) {
    antiGluePen_t pen(toolRadiusPx[k], allowDoubleAG[k] != 0, safeDistancePx[k]);
    strokeLists_t strokes;
    fillStrokes(pen, work, field, strokes);
    if (k + 1 == toolRadiusPx.size()) {
      antiGluePen_t again(toolRadiusPx[k], allowDoubleAG[k] != 0, safeDistancePx[k]);
      fillStrokes(again, work, field, strokes);
    }
    orderLists(strokes, paths[k], true);
  }

  int m = 0;
  if (lastBeforeToggle) meanSquaredStroke = meanSquaredLength(paths);
  if (toggleWindow) m = static_cast<int>(meanSquaredLength(paths));
  if (transposed) {
    for (segmentPath_t& p : paths) swapAxes(p);
    for (segmentPath_t& loop : loops) swapAxes(loop);
  }
  if (toggleWindow && m < meanSquaredStroke) transposed = !transposed;

  for (segmentPath_t& p : paths) toTable(p, grid.frame);
  for (segmentPath_t& loop : loops) toTable(loop, grid.frame);
  arcFitter_t fitter;
  for (const segmentPath_t& loop : loops) fitter.fitRuns(loop, paths[0]);
  if (a.connector.owns() && !a.connector.begPoint().equals(a.connector.endPoint())) paths[minTool].push_back(a.connector);
  return paths;
}
