/*
 * Loads a job by running the file thread to its end, then answers layer and media figures from a
 * cached box. The order is open, then refreshModelsInfo, then the estimates, which read only that
 * box and the first material.
 */
#include "timeEstimateDocument.h"

#include "fileThread.h"
#include "jobMeasures.h"


bool timeEstimateDocument_t::open(const std::wstring& path) {
  openFileThread_t loader(&models, nullptr);
  if (!loader.start(path)) return false;
  loader.wait();
  return loader.errorText().empty() && !models.getModels().empty();
}

void timeEstimateDocument_t::refreshModelsInfo() {
  models.updateBounds();
  modelsBox = models.getBoundingBox();
  models.refitCuts();
}

double timeEstimateDocument_t::layerThickness() const {
  const auto& materials = models.slicingConfig().materials.value;
  // With no material the thickness is 0, which jobLayerCount turns into one layer.
  return materials.empty() ? 0.0 : materials.front().thickness;
}

unsigned timeEstimateDocument_t::layerCount() { return jobLayerCount(modelsBox, layerThickness()); }

int64_t timeEstimateDocument_t::estimateMaterialUse() { return jobMaterialUse(modelsBox, layerThickness()); }
