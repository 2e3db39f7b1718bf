#pragma once
// A headless view on the shipped table (205 × 254 × 135 mm) with a recorder for GL, and cubes.

#include "glRecorder.h"
#include "model3d.h"
#include "modelsContainer.h"
#include "mouseInput.h"
#include "placementShapes.h"
#include "viewCore.h"

#include <vector>

namespace viewfix {

inline const vec3d_t kShippedTable{205, 254, 135};

inline qvModel3D boxModel(const vec3d_t& lo, const vec3d_t& size) {
  return placefix::prismModel(placefix::rectOutline(lo, size.x, size.y), size.z);
}

// A mouse event as the window writes it: buttons and keys, x, y counted up from the bottom.
inline void mouseAt(int x, int y, int32_t flags) {
  theMouseInput.flags = flags;
  theMouseInput.x = x;
  theMouseInput.y = y;
}

struct headlessView {
  qvtest::glRecorder gl;
  qvModelsContainer container;
  viewCore_t core{kShippedTable, container, gl};
  int redraws = 0;

  explicit headlessView(int width = 800, int height = 600) {
    core.setRedrawHook([this] { ++redraws; });
    core.resize(width, height);
  }
};

}  // namespace viewfix
