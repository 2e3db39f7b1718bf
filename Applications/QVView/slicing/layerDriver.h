#pragma once
// The per-build source of every layer's cut contours and tool paths, its raster frame, and
// the two stages behind it.

#include <cstdint>
#include <memory>
#include <vector>

#include "loopAssembly.h"
#include "twoDsegm.h"
#include "vec2d.h"

class modelBuilder3D_t;

// The Z slicer group of a build as the build drives it.
class layerSlicer_t {
 public:
  virtual ~layerSlicer_t() = default;
  // The next layer lies one thickness above the height; layer is the number of the last
  // layer already built.
  virtual void setLayerParams(double height, int layer, double thickness) = 0;
};

// The two stages that produce a layer's paths.
class layerStages_t {
 public:
  virtual ~layerStages_t() = default;
  // Closed cut contours of the 0-based layer, from the slicer's sections or from the
  // layer's raster record.
  virtual void contours(bool fromSlicer, int layerIndex, std::vector<segmentPath_t>& out) = 0;
  // One list per logical tool into perTool, and the Z-fold list appended to additional,
  // for layers layerIndex .. layerIndex + count - 1.
  virtual void toolPaths(int layerIndex, int count, std::vector<segmentPath_t>& perTool,
                         std::vector<segmentPath_t>& additional) = 0;
};

// The raster frame of a build: 0.1 mm pixels with a 10-pixel border round the driver box.
struct rasterGrid_t {
  static constexpr int border = 10;
  static constexpr int recordCacheCapacity = 2;

  rasterGrid_t(double width, double height, const vec2d_t& minCorner, double pixel);

  int pixelOf(double mm, double origin) const;
  double mmOf(int px, double origin) const { return px * pixel + origin; }

  int rows;
  int columns;
  int zFoldStripPx = 10;
  double pixel;
  double peelingCutsExpansion = 0.0;  // mm
  double originX;
  double originY;
};

// What the path worker plans with, in pixels where it says so.
struct pathWorkerSettings_t {
  std::vector<int> toolRadiusPx;
  std::vector<uint8_t> allowDoubleAg;
  std::vector<int> safeDistancePx;
  int zFoldArea = 1000;
  int zFoldEdgeDistancePx = 10;
  int directionPeriod = 10;
  int longRunPx = 250;
  double zFoldRatio = 0.01;
  double zFoldMinArea = 200.0;    // pixels
  double zFoldMaxArea = 10000.0;  // pixels
};

class layerDriver_t {
 public:
  layerDriver_t(layerSlicer_t& slicer, const vec2d_t& minCorner, const vec2d_t& maxCorner,
                std::vector<double> toolRadii, const std::vector<uint8_t>& allowDoubleAg,
                const std::vector<double>& safeDistances, modelBuilder3D_t& builder);
  layerDriver_t(const layerDriver_t&) = delete;
  layerDriver_t& operator=(const layerDriver_t&) = delete;

  void setAreaTolerance(double mm2) { areaTolerance = mm2; }
  void setZFoldEdgeDistance(double mm) { worker.zFoldEdgeDistancePx = px(mm); }
  void setZFoldStripWidth(double mm);
  void setZFoldRatio(double ratio) { worker.zFoldRatio = ratio; }
  void setZFoldMin(double mm2) { worker.zFoldMinArea = mm2 / (grid.pixel * grid.pixel); }
  void setZFoldMax(double mm2) { worker.zFoldMaxArea = mm2 / (grid.pixel * grid.pixel); }
  void setOrdererTolerance(double mm);
  void setShortLength(double mm) { shortLength = mm; }
  void setSecondLength(double mm) { secondLength = mm; }
  void setSpiralTolerances(double area, double orderer);
  void setSpiralWidth(double mm) { spiralWidthPx = static_cast<int>(mm / grid.pixel); }
  void setStripInterval(double mm) { stripIntervalPx = px(mm); }
  void setPeelingCutsExpansion(double mm) { grid.peelingCutsExpansion = mm; }

  // The stages are joined once they exist; until then both entries fail the build.
  void attachStages(std::unique_ptr<layerStages_t> s) { stages = std::move(s); }
  bool hasStages() const { return stages != nullptr; }

  // The thread's entry passes fromSlicer exactly when source is 2.
  void contours(int source, int layerIndex, std::vector<segmentPath_t>& out);
  void toolPaths(int layerIndex, int count, std::vector<segmentPath_t>& perTool,
                 std::vector<segmentPath_t>& additional);

  int px(double mm) const { return static_cast<int>(mm / grid.pixel + 0.5); }

  std::vector<double> toolRadii;
  int spiralWidthPx = 0;
  int stripIntervalPx = 100;
  double spiralAreaTolerancePx = 1.0;
  double spiralOrdererTolerancePx = 0.0002;
  layerSlicer_t& slicer;
  modelBuilder3D_t& builder;
  double ordererTolerance = 0.01;
  double savedOrdererTolerance = 0.01;
  double areaTolerance = 0.01;
  double shortLength = 10.0;
  double secondLength = 10.0;
  rasterGrid_t grid;
  pathWorkerSettings_t worker;

 private:
  std::unique_ptr<layerStages_t> stages;
};
