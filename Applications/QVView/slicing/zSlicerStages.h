#pragma once
// The Z slicer group and the path builder joined behind the build's slicer and stages.

#include <memory>
#include <vector>

#include "big3dMachine.h"
#include "layerDriver.h"
#include "zSlicer.h"

// The Z slicer group as the build drives it and as the path builder reads it. The path
// builder's layer i is the slicer's layer i, the model's slab i cut at its middle: the build's
// layer i + 2, since layer 1 carries the first-layer fill alone.
class zSlicerSource_t : public layerSlicer_t, public layerSource_t {
 public:
  // zTerm goes into the record the peeling-cut frames are prepared with.
  zSlicerSource_t(const qvModelsContainer& models, double thickness, double zTerm);

  void setLayerParams(double height, int layer, double thickness) override;
  std::unique_ptr<layerSlicer_t> share() override;
  placing_t placingToShare(int parts) override;
  double layerZ(int layer) const override { return group_.layerZ(layer); }
  void layerSegments(int layer, std::vector<twoDsegm_t>& out) override;
  void layerActiveSegments(int layer, std::vector<twoDsegm_t>& out) override;

 private:
  zSlicerSource_t(const zSlicerSource_t&) = default;

  // The group's frames and those of its clones read it for as long as they live.
  std::shared_ptr<const cuttingParams_t> frameParams_;
  qvZSlicerGroup group_;
};

// The path builder's two stages over the Z slicer, set up from the build's driver.
class pathBuilderStages_t : public layerStages_t {
 public:
  pathBuilderStages_t(zSlicerSource_t& source, Big3dMachine& machine, const layerDriver_t& settings);

  void contours(bool fromSlicer, int layerIndex, std::vector<segmentPath_t>& out) override;
  void toolPaths(int layerIndex, int count, std::vector<segmentPath_t>& perTool,
                 std::vector<segmentPath_t>& additional) override;
  void keepContoursWithin(size_t bytes) override { builder_.keepContoursWithin(bytes); }
  void keepRecords(size_t count) override { builder_.keepRecords(count); }
  bool planningCarriesOn(int first, int n) const override { return worker_.carriesState(first, n); }
  planningRole_t planningRole(int first, int n) const override { return worker_.roleOf(first, n); }
  carriedPlanning_t carriedPlanning() const override { return worker_.carried(); }
  void adoptPlanning(const carriedPlanning_t& state) override { worker_.carry(state); }

 private:
  contourCache_t cache_;
  rasterGrid_t grid_;
  pathParameters_t parameters_;
  pathWorker_t worker_;
  layerDriver_t builder_;
};

// The environment's slicer and stages factories for real builds.
std::unique_ptr<layerSlicer_t> makeZSlicer(const qvModelsContainer& models, double thickness, double zTerm);
std::unique_ptr<layerStages_t> makePathBuilderStages(layerSlicer_t& slicer, layerDriver_t& driver);
