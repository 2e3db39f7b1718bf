#include "layerDriver.h"

#include <cmath>

#include "buildErrors.h"

rasterGrid_t::rasterGrid_t(double width, double height, const vec2d_t& minCorner, double pixel)
    : rows(static_cast<int>(std::ceil(height / pixel - 0.00001)) + 2 * border),
      columns(static_cast<int>(std::ceil(width / pixel - 0.00001)) + 2 * border),
      pixel(pixel),
      originX(minCorner.x - border * pixel),
      originY(minCorner.y - border * pixel) {}

int rasterGrid_t::pixelOf(double mm, double origin) const {
  return static_cast<int>((mm - origin) / pixel + 0.5);
}

layerDriver_t::layerDriver_t(layerSlicer_t& slicer, const vec2d_t& minCorner, const vec2d_t& maxCorner,
                             std::vector<double> radii, const std::vector<uint8_t>& allowDoubleAg,
                             const std::vector<double>& safeDistances, modelBuilder3D_t& builder)
    : toolRadii(std::move(radii)),
      slicer(slicer),
      builder(builder),
      grid(maxCorner.x - minCorner.x + 2, maxCorner.y - minCorner.y + 2, minCorner, 0.1) {
  for (double r : toolRadii) worker.toolRadiusPx.push_back(px(r));
  worker.allowDoubleAg = allowDoubleAg;
  for (double d : safeDistances) worker.safeDistancePx.push_back(px(d));
}

void layerDriver_t::setZFoldStripWidth(double mm) {
  worker.zFoldArea = px(mm);
  grid.zFoldStripPx = px(mm);
}

void layerDriver_t::setOrdererTolerance(double mm) {
  ordererTolerance = mm;
  savedOrdererTolerance = mm;
}

void layerDriver_t::setSpiralTolerances(double area, double orderer) {
  spiralAreaTolerancePx = area / grid.pixel;
  spiralOrdererTolerancePx = orderer / grid.pixel;
}

void layerDriver_t::contours(int source, int layerIndex, std::vector<segmentPath_t>& out) {
  if (!stages) throw slicingError_ex(L"The layer stages of the path builder are missing.");
  stages->contours(source == 2, layerIndex, out);
}

void layerDriver_t::toolPaths(int layerIndex, int count, std::vector<segmentPath_t>& perTool,
                              std::vector<segmentPath_t>& additional) {
  if (!stages) throw slicingError_ex(L"The layer stages of the path builder are missing.");
  stages->toolPaths(layerIndex, count, perTool, additional);
}
