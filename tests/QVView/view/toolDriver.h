#pragma once
// Drives a tool as the window does (moves, presses and releases written into theMouseInput,
// with the view's GL state current) and finds the window pixel of a table point.

#include "viewFixtures.h"

#include "gluFormulas.h"
#include "mouseFunction.h"

#include <cmath>

namespace viewfix {

// The window point under which the world point appears, rounded to whole pixels.
inline point2i_t pixelOf(viewCore_t& core, const vec3d_t& world) {
  const vec3d_t seen = core.scene().cameraTransform.matrix().transformPoint(world);
  vec3d_t w;
  projectPoint(seen, core.glState().modelview(), core.glState().projection(),
               core.glState().viewport(), w);
  return {int(std::lround(w.x)), int(std::lround(w.y))};
}

struct toolDriver {
  qvBaseMouseFunction_t& tool;
  int32_t keys = 0;  // MF_SHIFT, MF_CTRL, MF_ALT held through the gesture

  bool move(point2i_t p, bool leftDown = false) {
    mouseAt(p.x, p.y, keys | (leftDown ? MF_LEFT : 0));
    return tool.mouseMove();
  }
  bool press(point2i_t p) {
    mouseAt(p.x, p.y, keys | MF_LEFT);
    return tool.handleButtonDown();
  }
  bool release(point2i_t p) {
    mouseAt(p.x, p.y, keys);
    return tool.handleButtonUp();
  }
  // Hover, press, moves in steps with the button down, release.
  void dragFromTo(point2i_t from, point2i_t to, int steps = 5) {
    move(from);
    press(from);
    for (int i = 1; i <= steps; ++i)
      move({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps}, true);
    release(to);
  }
  void click(point2i_t p) {
    move(p);
    press(p);
    release(p);
  }
};

}  // namespace viewfix
