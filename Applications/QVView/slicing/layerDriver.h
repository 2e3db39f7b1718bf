#pragma once
// The per-build source of every layer's cut contours and tool paths: its settings in
// pixels, its own two stages over the path builder, and the seam that lets a build run on
// other stages.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "layerRecord.h"
#include "loopAssembly.h"
#include "pathWorker.h"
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
  // A slicer of the same models for a build beside this one, sharing what this one
  // prepares once; null when it cannot be had that way.
  virtual std::unique_ptr<layerSlicer_t> share() { return nullptr; }
  // What share() prepares once, its memory taken here, in two steps. `collected` takes each
  // part of the models' triangles as the build collects them placed in the world (model: its
  // index in the container; first: the part's first triangle in it), on the collecting
  // thread. `place` then runs on another thread while nothing else uses this slicer (the
  // allocator of a short-lived thread would keep the memory freed after the build), in parts
  // on as many threads, with all those triangles one model after the other, which must
  // outlive it. Empty when there is none.
  struct placing_t {
    std::function<void(size_t model, size_t first, std::span<const triangle3d_t> part)> collected;
    std::function<void(std::span<const triangle3d_t> world)> place;
  };
  virtual placing_t placingToShare(int /*parts*/) { return {}; }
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
  // Layers visited out of order come back to contours joined before: keep those of other
  // layers within the bytes given.
  virtual void keepContoursWithin(size_t) {}
  // How many layer records to keep, the least recently used going first.
  virtual void keepRecords(size_t) {}
  // Whether planning these layers leaves state that the paths of later layers depend on.
  virtual bool planningCarriesOn(int, int) const { return false; }
  virtual planningRole_t planningRole(int, int) const { return planningRole_t::none; }
  // That state as planning left it, and the same state taken from elsewhere.
  virtual carriedPlanning_t carriedPlanning() const { return {}; }
  virtual void adoptPlanning(const carriedPlanning_t&) {}
};

// The pixel box the build sizes its path builder with: 0.1 mm pixels with a 10-pixel
// border round the driver box.
struct driverBox_t {
  static constexpr int border = 10;

  driverBox_t(double width, double height, const vec2d_t& minCorner, double pixel);
  explicit driverBox_t(const rasterGrid_t& grid);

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

// Full circles get a random start and overlap their start by half a millimetre of arc;
// every other loop that does not end in an arc runs on 0.5 mm along its own start.
void finishContourLoops(std::vector<segmentPath_t>& paths);

// Each next path the one starting nearest the previous one's end; ties keep the earlier.
void orderPaths(const std::vector<segmentPath_t>& paths, std::vector<segmentPath_t>& out);

class layerDriver_t {
 public:
  static constexpr double overcut = 0.5;

  // The build's driver: settings from the build; the stages come with attachStages or
  // attachPathBuilder.
  layerDriver_t(layerSlicer_t& slicer, const vec2d_t& minCorner, const vec2d_t& maxCorner,
                std::vector<double> toolRadii, const std::vector<uint8_t>& allowDoubleAg,
                const std::vector<double>& safeDistances, modelBuilder3D_t& builder);
  // A driver over the path builder alone, without a build round it.
  layerDriver_t(layerSource_t& source, contourCache_t& cache, rasterGrid_t& grid);
  layerDriver_t(const layerDriver_t&) = delete;
  layerDriver_t& operator=(const layerDriver_t&) = delete;

  void setAreaTolerance(double mm2) { areaTolerance = mm2; }
  void setZFoldEdgeDistance(double mm) { workerSettings.zFoldEdgeDistancePx = px(mm); }
  void setZFoldStripWidth(double mm);
  void setZFoldRatio(double ratio) { workerSettings.zFoldRatio = ratio; }
  void setZFoldMin(double mm2) { workerSettings.zFoldMinArea = mm2 / (box.pixel * box.pixel); }
  void setZFoldMax(double mm2) { workerSettings.zFoldMaxArea = mm2 / (box.pixel * box.pixel); }
  void setOrdererTolerance(double mm);
  void setShortLength(double mm) { shortLength = mm; }
  void setSecondLength(double mm) { secondLength = mm; }
  void setSpiralTolerances(double area, double orderer);
  void setSpiralWidth(double mm) { spiralWidthPx = static_cast<int>(mm / box.pixel); }
  void setStripInterval(double mm) { stripIntervalPx = px(mm); }
  void setPeelingCutsExpansion(double mm) { box.peelingCutsExpansion = mm; }

  // Other stages replace the driver's own; without either every entry fails the build.
  void attachStages(std::unique_ptr<layerStages_t> s) { stages = std::move(s); }
  void attachPathBuilder(layerSource_t& source, contourCache_t& cache, rasterGrid_t& grid);
  bool hasStages() const { return stages != nullptr || source_ != nullptr; }

  // fromSlicer: the model contours of the layer; otherwise its waste cuts, extra cuts and
  // strip path.
  void contours(bool fromSlicer, int layer, std::vector<segmentPath_t>& out);
  void fitContourArcs();

  // The second stage: one path per logical tool for layer first, the window being n
  // layers; a new Z-fold list is appended to additional.
  void toolPaths(int first, int n, std::vector<segmentPath_t>& perTool, std::vector<segmentPath_t>& additional);
  void keepContoursWithin(size_t bytes);
  void keepRecords(size_t count);
  bool planningCarriesOn(int first, int n) const;
  planningRole_t planningRole(int first, int n) const;
  carriedPlanning_t carriedPlanning() const;
  void adoptPlanning(const carriedPlanning_t& state);

  int px(double mm) const { return static_cast<int>(mm / box.pixel + 0.5); }

  std::vector<double> toolRadii;
  int spiralWidthPx = 0;
  int stripIntervalPx = 100;
  double spiralAreaTolerancePx = 1.0;
  double spiralOrdererTolerancePx = 0.0002;
  layerSlicer_t* slicer = nullptr;
  modelBuilder3D_t* builder = nullptr;
  double ordererTolerance = 0.01;
  double savedOrdererTolerance = 0.01;
  double areaTolerance = 0.01;
  double shortLength = 10.0;
  double secondLength = 10.0;
  driverBox_t box;
  pathWorkerSettings_t workerSettings;

  pathWorker_t* worker = nullptr;
  int contourLayer = -1;
  std::vector<segmentPath_t> contourPaths;

 private:
  std::unique_ptr<layerStages_t> stages;
  layerSource_t* source_ = nullptr;
  contourCache_t* cache_ = nullptr;
  rasterGrid_t* grid_ = nullptr;
};
