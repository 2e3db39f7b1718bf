#pragma once
// The chop tool: a cutting plane across the selected models, and the chop that the chopping
// dialog runs on a worker thread on a copy of the document's models.

#include "mouseFunction.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What the chop reads of the tool, taken when it starts so that the worker never reads the live
// tool.
struct chopSnapshot_t {
  int axis = 2;
  double position = 0;
  box3d_t previewBox;
  double angle = 0;

  // The middle of the preview box along the axis when the position lies within angle × 0.1 of
  // it, else the position.
  double chopPosition(bool* snapped = nullptr) const;
  // a x + b y + c z + d = 0 across the axis at chopPosition.
  plane3d_t chopPlane() const;
};

// How a chop on the worker ended: the failure's text when it threw.
struct chopOutcome_t {
  bool ok = true;
  std::string failure;
};

class qvChopModelFunction_t : public qvBaseActionFunction_t {
 public:
  qvChopModelFunction_t(std::wstring name, baseUndo_t* undo, viewScene_t* scene,
                        viewCamera_t* camera, qvModelsContainer* container);

  // Called by the chopping dialog after the chop: rebuilds the preview and records the chop.
  bool buttonDown() override;
  // Shows the plane where the cursor meets the preview's box.
  bool mouseMove() override;
  // The plane across the selection, outlined in the snap colour when snapped.
  void drawOverlay(const drawStyle_t& style) override;
  // Hides the plane; the preview takes copies of the selected models.
  void activate() override;
  // The plane is shown and a cut touches a selected model.
  bool losesPeelingCuts() override;

  chopSnapshot_t snapshot() const;
  double chopPosition(bool* snapped = nullptr) const { return snapshot().chopPosition(snapped); }
  plane3d_t chopPlane() const { return snapshot().chopPlane(); }

  // Removes the cuts touching the selected models, chops each of them, deletes them and places
  // the pieces beside the models left; empty pieces are dropped.
  static void chopModels(qvModelsContainer& container, const chopSnapshot_t& snapshot,
                         const viewScene_t& scene);
  void chopModels(qvModelsContainer& container) const {
    chopModels(container, snapshot(), *scene_);
  }
  // After the worker: a chopped copy replaces the document's models and the chop is recorded;
  // a failed one is discarded and the document's models stay as they were.
  bool applyChop(const chopOutcome_t& outcome, qvModelsContainer& copy);

  // The axis from the dialog bar: 0 X, 1 Y, 2 Z; the plane is hidden until the next move.
  void setAxis(int axis) {
    axis_ = axis;
    planeShown_ = 0;
  }
  int axis() const { return axis_; }
  double position() const { return position_; }
  bool planeShown() const { return planeShown_ != 0; }
  const qvModelsContainer& preview() const { return *preview_; }
  rgbaColor_t planeColour;

 private:
  int32_t axis_ = 2;
  double position_ = 0;
  uint8_t planeShown_ = 0;
  std::unique_ptr<qvModelsContainer> preview_;
};

// The worker's boundary: runs the chop on the copy and catches what it throws; a failure
// empties the copy and comes back with its text.
chopOutcome_t runChopOnCopy(qvModelsContainer& copy,
                            const std::function<void(qvModelsContainer&)>& chop) noexcept;
