#pragma once
// Every random step of a layer starts this thread's sequence from a seed of the layer and
// the step, so that a layer's paths do not depend on which layers, build or thread came
// before it: builds split over threads write the file of one, and an estimate times the
// paths the build writes.

#include <cstdint>

#include "randomGenerator.h"

enum class layerRandomStep_t : uint32_t { contourJoin = 1, record = 2, contourStarts = 3, toolPaths = 4 };

inline void seedLayerRandom(int layer, layerRandomStep_t step) {
  qvplatform::randomSeed(static_cast<uint32_t>(layer) * 2654435761u + static_cast<uint32_t>(step));
}
