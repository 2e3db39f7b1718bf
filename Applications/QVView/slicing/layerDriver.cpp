/*
 * Produces a layer's cutting contours and tool paths. When stages is set, the contour, tool path,
 * planning and storage calls go to it; otherwise contours come from the cache and the grid, and
 * tool paths from the worker. Slicer contours are fitted with arcs once per layer, copied, given
 * start points and overcuts, then put in travel order. The same call records the layer in the
 * grid, from which the other kind of contours is read.
 */
#include "layerDriver.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "antiGluePen.h"
#include "arcFitter.h"
#include "buildErrors.h"
#include "layerRandom.h"
#include "quadSegm.h"
#include "randomGenerator.h"

namespace {

constexpr double fullCircleSweep = 359.9;
constexpr double minCircleRadius = 0.1;
// Degrees of half a millimetre of arc at radius 1.
constexpr double halfMillimetreDegrees = 28.64789;
constexpr double maxOverlap = 10.0;
// 360 degrees over the generator's 32768 values.
constexpr double degreesPerDraw = 0.010986328125;

[[noreturn]] void stagesMissing() {
  throw slicingError_ex(L"The layer stages of the path builder are missing.");
}

// The knife runs on over the start of the loop, along the loop itself: straight on past a
// corner near the start it would cut into the model or the waste beside it.
void appendOvercut(segmentPath_t& path) {
  double left = layerDriver_t::overcut;
  const size_t n = path.size();
  // The count is taken before anything is appended, so the overcut goes round the loop at most
  // once and never follows its own additions.
  for (size_t k = 0; k < n && left > 0; ++k) {
    const double length = path[k]->length();
    if (!(length > 0)) continue;
    if (length <= left) {
      path.push_back(path[k]);
      left -= length;
    } else {
      // Only the missing share of the segment is added: with 0.5 left and a segment of length 2,
      // its first quarter.
      path.push_back(twoDsegm_t(path[k]->headPart(left / length)));
      left = 0;
    }
  }
}

}  // namespace

// The small deduction before rounding up absorbs floating-point noise: 10 / 0.1 coming out a hair
// above 100 still gives 100 columns, not 101. The border is then added on both sides, and the
// origin moves out by it so that minCorner lies border pixels in.
driverBox_t::driverBox_t(double width, double height, const vec2d_t& minCorner, double pixel)
    : rows(static_cast<int>(std::ceil(height / pixel - 0.00001)) + 2 * border),
      columns(static_cast<int>(std::ceil(width / pixel - 0.00001)) + 2 * border),
      pixel(pixel),
      originX(minCorner.x - border * pixel),
      originY(minCorner.y - border * pixel) {}

driverBox_t::driverBox_t(const rasterGrid_t& grid)
    : rows(static_cast<int>(grid.rows)),
      columns(static_cast<int>(grid.columns)),
      pixel(grid.frame.pixel),
      originX(grid.frame.origin.x),
      originY(grid.frame.origin.y) {}

int driverBox_t::pixelOf(double mm, double origin) const {
  // Adding a half before truncating rounds to the nearest pixel for positions from the origin
  // upwards.
  return static_cast<int>((mm - origin) / pixel + 0.5);
}

void finishContourLoops(std::vector<segmentPath_t>& paths) {
  for (segmentPath_t& path : paths) {
    if (path.size() == 1 && path[0]->isCircle() && std::fabs(path[0]->lenDegrees()) > fullCircleSweep &&
        path[0]->radius() >= minCircleRadius) {
      vec2d_t centre;
      path[0]->center(centre);
      const double radius = path[0]->radius();
      // The overlap is about half a millimetre of arc, capped at 10 degrees: radius 5 gives 5.73
      // degrees, while radius 2 would give 14.3 and gets 10.
      const double overlap = std::min(halfMillimetreDegrees / radius, maxOverlap);
      const double start = qvplatform::randomNext() * degreesPerDraw;
      path[0] = twoDsegm_t(std::make_unique<quadSegmBody_t>(centre, radius, degreeAngle_t(start), 360.0 + overlap));
    }
    if (path.empty()) continue;
    // The value is dropped, but the draw advances the generator, so the start angles of later
    // circles depend on it.
    qvplatform::randomNext();
    // A rebuilt circle already carries its overlap in its sweep of more than 360 degrees.
    if (path.back()->isCircle()) continue;
    appendOvercut(path);
  }
}

// Appends copies to out and leaves what it already holds in place.
void orderPaths(const std::vector<segmentPath_t>& paths, std::vector<segmentPath_t>& out) {
  for (const loopOrderEntry_t& entry : travelOrder(paths, false)) out.push_back(paths[size_t(entry.list)]);
}

layerDriver_t::layerDriver_t(layerSlicer_t& slicer, const vec2d_t& minCorner, const vec2d_t& maxCorner,
                             std::vector<double> radii, const std::vector<uint8_t>& allowDoubleAg,
                             const std::vector<double>& safeDistances, modelBuilder3D_t& builder)
    : toolRadii(std::move(radii)),
      slicer(&slicer),
      builder(&builder),
      box(maxCorner.x - minCorner.x + 2, maxCorner.y - minCorner.y + 2, minCorner, rasterGrid_t::pixelSize) {
  // Converted in the order given, so an index means the same tool in millimetres and in pixels.
  for (double r : toolRadii) workerSettings.toolRadiusPx.push_back(px(r));
  workerSettings.allowDoubleAg = allowDoubleAg;
  for (double d : safeDistances) workerSettings.safeDistancePx.push_back(px(d));
}

layerDriver_t::layerDriver_t(layerSource_t& source, contourCache_t& cache, rasterGrid_t& grid)
    : box(grid), source_(&source), cache_(&cache), grid_(&grid) {}

void layerDriver_t::attachPathBuilder(layerSource_t& source, contourCache_t& cache, rasterGrid_t& grid) {
  source_ = &source;
  cache_ = &cache;
  grid_ = &grid;
  // Marks the fitted contours as belonging to no layer, so the next request refits from the new
  // cache even if it asks for the same layer number.
  contourLayer = -1;
}

void layerDriver_t::setZFoldStripWidth(double mm) {
  workerSettings.zFoldArea = px(mm);
  box.zFoldStripPx = px(mm);
}

void layerDriver_t::setOrdererTolerance(double mm) {
  ordererTolerance = mm;
  savedOrdererTolerance = mm;
}

void layerDriver_t::setSpiralTolerances(double area, double orderer) {
  spiralAreaTolerancePx = area / box.pixel;
  spiralOrdererTolerancePx = orderer / box.pixel;
}

void layerDriver_t::fitContourArcs() {
  contourPaths.clear();
  if (!cache_) return;
  arcFitter_t fitter;
  for (const segmentPath_t& loop : cache_->loops) {
    // Adds one path per cached loop, so both lists keep the same indices.
    contourPaths.emplace_back();
    fitter.fitRuns(loop, contourPaths.back());
  }
}

void layerDriver_t::contours(bool fromSlicer, int layer, std::vector<segmentPath_t>& out) {
  if (stages) return stages->contours(fromSlicer, layer, out);
  if (!source_) stagesMissing();
  std::vector<segmentPath_t> working;
  if (fromSlicer) {
    // Repeated requests for a layer reuse its fitted arcs; only a change of layer refreshes the
    // cache.
    if (layer != contourLayer) {
      cache_->refresh(*source_, layer);
      fitContourArcs();
      contourLayer = layer;
    }
    // A copy, because finishing appends overcuts: done on the kept paths, a second request for the
    // layer would lengthen them again.
    working = contourPaths;
    if (!grid_->holdsCuts(layer)) grid_->record(layer);
    // Seeding by layer just before the draws makes the circle starts independent of which layers
    // were asked for earlier.
    seedLayerRandom(layer, layerRandomStep_t::contourStarts);
    finishContourLoops(working);
  } else {
    // Recorded cuts are only ordered: they get no new start points or overcuts and draw no random
    // numbers.
    grid_->appendCuts(layer, working);
  }
  orderPaths(working, out);
}

void layerDriver_t::toolPaths(int first, int n, std::vector<segmentPath_t>& perTool,
                              std::vector<segmentPath_t>& additional) {
  if (stages) return stages->toolPaths(first, n, perTool, additional);
  if (!source_) stagesMissing();
  // Each call adds one path here, even without a worker, in which case it stays empty and perTool
  // is left as it was.
  additional.emplace_back();
  if (!worker) return;
  perTool = worker->planLayer(first, n, additional.back());
}

void layerDriver_t::keepContoursWithin(size_t bytes) {
  if (stages) return stages->keepContoursWithin(bytes);
  if (cache_) cache_->keepOtherLayersWithin(bytes);
}

void layerDriver_t::keepRecords(size_t count) {
  if (stages) return stages->keepRecords(count);
  // At least one record is kept: a count of 0 becomes 1.
  if (grid_) grid_->recordCapacity = std::max<size_t>(count, 1);
}

bool layerDriver_t::planningCarriesOn(int first, int n) const {
  if (stages) return stages->planningCarriesOn(first, n);
  return worker && worker->carriesState(first, n);
}

planningRole_t layerDriver_t::planningRole(int first, int n) const {
  if (stages) return stages->planningRole(first, n);
  return worker ? worker->roleOf(first, n) : planningRole_t::none;
}

carriedPlanning_t layerDriver_t::carriedPlanning() const {
  if (stages) return stages->carriedPlanning();
  return worker ? worker->carried() : carriedPlanning_t{};
}

// Takes the state that carriedPlanning returned, so planning can go on from it; without a worker
// the state is ignored.
void layerDriver_t::adoptPlanning(const carriedPlanning_t& state) {
  if (stages) return stages->adoptPlanning(state);
  if (worker) worker->carry(state);
}
