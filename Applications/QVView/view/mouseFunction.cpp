/*
 * Supplies the default behaviour of the mouse functions and the entry points that store the press
 * state before a function's own handler runs. A move becomes a drag only while the left button is
 * held since a recorded press. The cut-dragging layer keeps the grabbed handle in grab_ between
 * presses: one press picks it up, the next one drops it. Since grab_, hover_ and hoveredEntity_
 * hold plain pointers into the container, releaseDeletedCuts has to run after cuts or entities are
 * removed and before these are used again.
 */
#include "mouseFunction.h"

qvBaseMouseFunction_t::qvBaseMouseFunction_t(std::wstring name, baseUndo_t* undo,
                                             viewScene_t* scene, viewCamera_t* camera,
                                             qvModelsContainer* container)
    : name_(std::move(name)), undo_(undo), scene_(scene), camera_(camera), container_(container) {}

bool qvBaseMouseFunction_t::drag() { return false; }
bool qvBaseMouseFunction_t::buttonUp() { return false; }

void qvBaseMouseFunction_t::dropReleasedButtons() {
  // A release that never reached the view would otherwise leave its button marked as pressed and
  // keep the drag going. With pressFlags 9 (left and Ctrl) and flags 8, 8 remains; key bits are
  // not touched.
  for (int32_t button : {MF_LEFT, MF_MIDDLE, MF_RIGHT})
    if ((theMouseInput.flags & button) == 0) theMouseInput.pressFlags &= ~button;
}

bool qvBaseMouseFunction_t::mouseMove() {
  dropReleasedButtons();
  // Tests pressFlags and not flags, so a left button that went down without a press passed on here
  // starts no drag.
  return (theMouseInput.pressFlags & MF_LEFT) != 0 ? drag() : false;
}

void qvBaseMouseFunction_t::drawOverlay(const drawStyle_t&) {}
void qvBaseMouseFunction_t::activate() {}
void qvBaseMouseFunction_t::deactivate() {}
void qvBaseMouseFunction_t::keyStep(int) {}
bool qvBaseMouseFunction_t::losesPeelingCuts() { return false; }
bool qvBaseMouseFunction_t::hasPosition() { return false; }
vec3d_t qvBaseMouseFunction_t::position() { return {}; }

bool qvBaseMouseFunction_t::handleButtonDown() {
  // Both values must be stored before buttonDown, which may read them, as the rotate tool does
  // with pressPoint_.
  theMouseInput.pressFlags = theMouseInput.flags;
  pressPoint_ = {theMouseInput.x, theMouseInput.y};
  return buttonDown();
}

bool qvBaseMouseFunction_t::handleButtonUp() {
  // Buttons still held stay in pressFlags, so releasing the right one does not end a left drag.
  theMouseInput.pressFlags = theMouseInput.flags;
  return buttonUp();
}

void qvBaseMouseFunction_t::handleButtonUpWithUndo() {
  // buttonUp is not called, so the tool's own release action, such as a click selection, does not
  // run.
  theMouseInput.pressFlags = theMouseInput.flags;
  pushUndoPoint();
}

void qvBaseMouseFunction_t::pushUndoPoint() {
  if (undo_ != nullptr) undo_->push(name_);
}

std::unique_ptr<qvHitInfo> qvBaseMouseFunction_t::pickAt(
    const point2i_t& point, int bits, double tolerance,
    const std::vector<const qvPeelingCut3D*>& exclusions, qvModelsContainer* container) {
  // Without a container argument container_ is dereferenced, so it must be set then.
  qvModelsContainer& c = container != nullptr ? *container : *container_;
  return pickScene(point, bits, tolerance, scene_->cameraTransform, c, exclusions);
}

double qvBaseMouseFunction_t::pickTolerance() const { return camera_->angle * 0.125; }

void qvBaseMouseFunction_t::setEntitySelected(qvVisEntity* entity, bool selected) {
  if (entity == nullptr) return;
  if (auto* model = dynamic_cast<qvModel3D*>(entity); model != nullptr && container_ != nullptr)
    container_->updateCutSelection(model, selected);
  if (selected)
    entity->select();
  else
    entity->deselect();
}

bool qvBaseDragCutFunction_t::drag() {
  if (grab_.cut == nullptr) return false;
  const vec3d_t p = cursorPoint();
  if (grab_.handleKind == HANDLE_START || grab_.handleKind == HANDLE_END) {
    // placeAlongAxis receives no point, so the cursor position is stored before the choice between
    // the two placements.
    anchor_[0] = p.x;
    anchor_[1] = p.y;
    if (isParallelConstrained())
      placeAlongAxis();
    else
      dragEndTo(p);
  } else {
    dragEdgeTo(p);
  }
  return true;
}

bool qvBaseDragCutFunction_t::buttonDown() {
  scene_->cameraChanged = true;
  // The grab outlives the button release, since buttonUp leaves it alone here.
  if (grab_.cut != nullptr) {
    finishCutDrag();
    return true;
  }
  return beginCutDrag();
}

bool qvBaseDragCutFunction_t::buttonUp() { return false; }

void qvBaseDragCutFunction_t::activate() {
  grab_ = {};
  hover_ = {};
  hasPosition_ = 0;
  hoveredEntity_ = nullptr;
}

void qvBaseDragCutFunction_t::releaseDeletedCuts() {
  // The whole frame is reset, not just its pointer, because its other values describe the removed
  // cut.
  if (grab_.cut != nullptr && !container_->contains(grab_.cut)) grab_ = {};
  if (hover_.cut != nullptr && !container_->contains(hover_.cut)) hover_ = {};
  // A hit on the box's faces names the container itself.
  if (hoveredEntity_ != nullptr && hoveredEntity_ != container_ && !container_->contains(hoveredEntity_))
    hoveredEntity_ = nullptr;
}

bool qvBaseDragCutFunction_t::hasPosition() { return hasPosition_ != 0; }
vec3d_t qvBaseDragCutFunction_t::position() { return position_; }
bool qvBaseDragCutFunction_t::beginCutDrag() { return false; }
void qvBaseDragCutFunction_t::dragEdgeTo(const vec3d_t&) {}
bool qvBaseDragCutFunction_t::canStartCut() { return false; }

bool qvBaseDragCutFunction_t::isParallelConstrained() {
  // Reads the current flags, so Shift can be pressed or let go in the middle of a drag.
  return (theMouseInput.flags & MF_SHIFT) != 0 && grab_.cut != nullptr;
}

bool qvBaseDragCutFunction_t::hoversCuts() { return true; }

bool qvBaseCameraMouseFunction_t::buttonUp() {
  // Pushed on each release, whether or not the camera moved in between.
  pushUndoPoint();
  return false;
}
