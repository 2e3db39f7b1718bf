/*
 * Puts a group of Z slicers behind the build's slicer interface and joins it to the path builder's
 * contour and tool path stages. The slicer source owns the record its peeling-cut frames are
 * prepared with, and hands layer segments on by appending them to the caller's list. The stages
 * object builds a grid, a worker and a builder over that source, copies the driver's settings into
 * them once, and then forwards each call.
 */
#include "zSlicerStages.h"

#include "buildErrors.h"

namespace {

std::shared_ptr<const cuttingParams_t> frameParamsOf(double thickness, double zTerm) {
  auto params = std::make_shared<cuttingParams_t>();
  params->thickness = thickness;
  params->offset = zTerm;
  return params;
}

// The driver's box back in millimetres, as the grid is sized from it.
vec3d_t boxMin(const driverBox_t& box) {
  return {box.originX + driverBox_t::border * box.pixel, box.originY + driverBox_t::border * box.pixel, 0.0};
}

vec3d_t boxMax(const driverBox_t& box) {
  const vec3d_t lo = boxMin(box);
  // With a pixel of 0.5 and 100 columns between the borders, the upper x is lo.x + 50 - 2, that is
  // lo.x + 48.
  return {lo.x + (box.columns - 2 * driverBox_t::border) * box.pixel - 2.0,
          lo.y + (box.rows - 2 * driverBox_t::border) * box.pixel - 2.0, 0.0};
}

}  // namespace

// The record must exist before the group that refers to it, so frameParams_ has to stay declared
// ahead of group_.
zSlicerSource_t::zSlicerSource_t(const qvModelsContainer& models, double thickness, double zTerm)
    : frameParams_(frameParamsOf(thickness, zTerm)), group_(models, *frameParams_) {
  group_.setThickness(thickness);
}

layerSlicer_t::placing_t zSlicerSource_t::placingToShare(int parts) {
  group_.reservePlacement(parts);
  // Both callables capture this, so the source must stay alive and in place until the last of them
  // has run.
  return {[this](size_t model, size_t first, std::span<const triangle3d_t> part) { group_.keyPlaced(model, first, part); },
          [this](std::span<const triangle3d_t> world) { group_.placeTriangles(world); }};
}

std::unique_ptr<layerSlicer_t> zSlicerSource_t::share() {
  // Placed once here, the triangles are the clone's too.
  group_.placeTriangles();
  // The copy constructor is private, which rules out make_unique here. The copy shares ownership
  // of the frame record, so either source may be destroyed first.
  return std::unique_ptr<layerSlicer_t>(new zSlicerSource_t(*this));
}

void zSlicerSource_t::setLayerParams(double height, int layer, double thickness) {
  group_.setLayerParams(height, layer, thickness);
}

void zSlicerSource_t::layerSegments(int layer, std::vector<twoDsegm_t>& out) {
  // Straight from the models' lists: the group's own list would only be one more copy.
  group_.appendSlice(layer, out);
}

void zSlicerSource_t::layerActiveSegments(int layer, std::vector<twoDsegm_t>& out) {
  const auto& slice = group_.getSliceActive(layer);
  // Copied out because the group's list is valid only until its next call; what out already holds
  // is kept.
  out.insert(out.end(), slice.begin(), slice.end());
}

pathBuilderStages_t::pathBuilderStages_t(zSlicerSource_t& source, Big3dMachine& machine,
                                         const layerDriver_t& settings)
    : grid_(boxMin(settings.box), boxMax(settings.box), machine, source, cache_),
      worker_(parameters_, grid_),
      builder_(source, cache_, grid_) {
  const pathWorkerSettings_t& s = settings.workerSettings;
  // The per-tool lists may be shorter than the radii: a tool past their end gets false and a
  // distance of 0. A distance of 3 pixels at 0.5 per pixel is passed as 1.5.
  for (size_t k = 0; k < settings.toolRadii.size(); ++k)
    worker_.addTool(settings.toolRadii[k], k < s.allowDoubleAg.size() && s.allowDoubleAg[k] != 0,
                    k < s.safeDistancePx.size() ? s.safeDistancePx[k] * settings.box.pixel : 0.0);
  worker_.zFoldArea = s.zFoldArea;
  worker_.zFoldEdgeDistancePx = s.zFoldEdgeDistancePx;
  worker_.directionPeriod = s.directionPeriod;
  worker_.unusedLimit = s.longRunPx;
  worker_.zFoldRatio = s.zFoldRatio;
  worker_.zFoldMinArea = s.zFoldMinArea;
  worker_.zFoldMaxArea = s.zFoldMaxArea;
  parameters_.simplifyTolerance = settings.areaTolerance;
  builder_.worker = &worker_;
}

void pathBuilderStages_t::contours(bool fromSlicer, int layerIndex, std::vector<segmentPath_t>& out) {
  builder_.contours(fromSlicer, layerIndex, out);
}

void pathBuilderStages_t::toolPaths(int layerIndex, int count, std::vector<segmentPath_t>& perTool,
                                    std::vector<segmentPath_t>& additional) {
  builder_.toolPaths(layerIndex, count, perTool, additional);
}

std::unique_ptr<layerSlicer_t> makeZSlicer(const qvModelsContainer& models, double thickness, double zTerm) {
  return std::make_unique<zSlicerSource_t>(models, thickness, zTerm);
}

std::unique_ptr<layerStages_t> makePathBuilderStages(layerSlicer_t& slicer, layerDriver_t& driver) {
  // A null driver.builder also casts to null, so it ends in the same exception as a wrong type.
  auto* source = dynamic_cast<zSlicerSource_t*>(&slicer);
  auto* machine = dynamic_cast<Big3dMachine*>(driver.builder);
  if (!source || !machine) throw slicingError_ex(L"The layer stages of the path builder are missing.");
  return std::make_unique<pathBuilderStages_t>(*source, *machine, driver);
}
