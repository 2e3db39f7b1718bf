#pragma once
// The document of the time-estimate mode: a job file's models without frame or view, and
// what Model Information reads of them.

#include <string>

#include "box3d.h"
#include "estimateDocument.h"
#include "modelsContainer.h"

class timeEstimateDocument_t : public estimateDocument_t {
 public:
  // Reads the job into the container; false when it cannot be read or holds no model.
  bool open(const std::wstring& path);
  // The box of the models and the cuts refitted to them.
  void refreshModelsInfo();

  const qvModelsContainer& modelsContainer() const override { return models; }
  // floor(top / thickness) + 1 of the first material; one layer for no box.
  unsigned layerCount() override;
  // perLayer in mm x layers / 1730, perLayer being the models' Y centre + 5 mm and the
  // printer's default Y offset and extra feed.
  int64_t estimateMaterialUse() override;
  // Without a view no footprints can be compared: never.
  bool markOverlappingModels() override { return false; }

 private:
  double layerThickness() const;

  qvModelsContainer models;
  box3d_t modelsBox;
};
