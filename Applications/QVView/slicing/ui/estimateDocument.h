#pragma once
// What the estimate dialogs read from the workbench's document.

#include <cstdint>

#include "modelsContainer.h"

class estimateDocument_t {
 public:
  virtual ~estimateDocument_t() = default;
  // The document's models with its own slicing configuration; a model outside the table is
  // marked invalid.
  virtual const qvModelsContainer& modelsContainer() const = 0;
  virtual unsigned layerCount() = 0;
  // Consumables in percent of a roll, the unit of a printer's roll left.
  virtual int64_t estimateMaterialUse() = 0;
  // Marks the colliding models; true when there are some.
  virtual bool markOverlappingModels() = 0;
};
