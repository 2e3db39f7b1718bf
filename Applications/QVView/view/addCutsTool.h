#pragma once
// The peeling-cuts tool: a press starts a cut at the cursor (or on a hovered end or edge), its
// far end follows the cursor, and the next press ends it.

#include "mouseFunction.h"

#include <cstdint>
#include <vector>

class qvAddCutsFunction_t : public qvBaseDragCutFunction_t {
 public:
  using qvBaseDragCutFunction_t::qvBaseDragCutFunction_t;
  ~qvAddCutsFunction_t() override = default;

  // The cut-area pick, then the hover.
  bool mouseMove() override;
  void activate() override;
  void releaseDeletedCuts() override;
  // A cut still being placed goes.
  void deactivate() override;
  bool alwaysShowsGuides() override { return true; }
  // Ends the cut on a hovered end or edge; a cut of no length goes without an undo point.
  void finishCutDrag() override;
  void drawHandleEdges(const cutFrame_t& handle) override { drawHandleLine(handle); }
  // A new cut of no length, grabbed at its far end.
  bool beginCutDrag() override;
  // (anchor x, anchor y, box top).
  vec3d_t cursorPoint() override;
  bool canStartCut() override { return onBoundary_ != 0; }
  // The cut being placed, then the cuts it starts from.
  std::vector<const qvPeelingCut3D*> getDragExclusions() override;

  const std::vector<cutFrame_t>& startJoins() const { return startJoins_; }

 private:
  double cutAreaPoint_[2] = {0, 0};
  std::vector<cutFrame_t> startJoins_;
  uint8_t onBoundary_ = 0;
};
