/*
 * Edits the selected models, from mouse drags and from calls made by the dialogs. Positions and
 * angles are changed through the shared container, and pushUndoPoint then records the result. A
 * drag is applied as many small steps, each measured from the point stored by the previous one.
 * Those steps push no undo point of their own but set changed_, which the base class reads at the
 * release. The two align tools do their whole work in one press.
 */
#include "modelTools.h"

#include <algorithm>
#include <cmath>

namespace {

point2i_t cursor() { return {theMouseInput.x, theMouseInput.y}; }

std::vector<const qvVisEntity*> asEntities(const std::vector<qvModel3D*>& models) {
  return {models.begin(), models.end()};
}

vec3d_t centreOf(const box3d_t& box) { return box.sum / 2; }

}  // namespace

// The axis need not be normalised: (0, 0, 5) counts as vertical. So does a zero vector, since only
// x and y are measured.
bool isVerticalAxis(const vec3d_t& axis) { return std::hypot(axis.x, axis.y) < 0x1p-52; }

qvMoveModelFunction_t::qvMoveModelFunction_t(std::wstring name, baseUndo_t* undo,
                                             viewScene_t* scene, viewCamera_t* camera,
                                             qvModelsContainer* container)
    : qvBaseResizeCutFunction_t(std::move(name), undo, scene, camera, container) {
  // A virtual call from a constructor stops at this class, so an override of activate in a further
  // derived class would not run here.
  activate();
}

bool qvMoveModelFunction_t::buttonDown() {
  const bool redraw = qvBaseResizeCutFunction_t::buttonDown();
  // This point is the reference for the first drag step. Without it, that step would be measured
  // from where an earlier drag ended and the models would jump.
  lastTablePoint_ = pickAt(cursor(), PICK_TABLE, kExactPick)->point;
  return redraw;
}

bool qvMoveModelFunction_t::drag() {
  const bool redraw = qvBaseResizeCutFunction_t::drag();
  // A grabbed cut handle or an active rubber band has already used this drag in the base call, so
  // the models must stay put.
  if (grab_.cut != nullptr || band_.active != 0 || !dragStarted_ || pressedOnGrab_) return redraw;
  const vec3d_t point = pickAt(cursor(), PICK_TABLE, kExactPick)->point;
  // Each step covers just the way since the last pick: table x going 10, 14, 15 moves the models
  // by 4, then by 1. Z stays 0, so heights are kept.
  container_->moveModels({point.x - lastTablePoint_.x, point.y - lastTablePoint_.y, 0}, false);
  lastTablePoint_ = point;
  changed_ = moved_ = true;
  return true;
}

vec3d_t qvMoveModelFunction_t::getPosition() const {
  if (relativeMode_ != 0 || container_->getModels().empty()) return {};
  const box3d_t box = selectionBoxOf(container_->getSelectedModels());
  if (box.isEmpty() || box.size().z == 0) return {};
  return box.minCorner();
}

void qvMoveModelFunction_t::moveBy(const vec3d_t& v, bool relative) {
  const std::vector<qvModel3D*> selected = container_->getSelectedModels();
  // An absolute move needs a selection box to measure from. A relative one does not, so it is
  // passed on even with nothing selected.
  if (selected.empty() && !relative) return;
  if (relative) {
    container_->moveModels(v, false);
    return;
  }
  // With the lower corner at (10, 20, 0) and v = (50, 50, 0), the models move by (40, 30, 0). The
  // undo point is left to the caller.
  container_->moveModels(v - selectionBoxOf(selected).minCorner(), false);
}

void qvMoveModelFunction_t::moveSelection(const vec3d_t& v) {
  moveBy(v, relativeMode_ != 0);
  pushUndoPoint();
}

void qvMoveModelFunction_t::centerAllModels() {
  if (container_->getModels().empty()) return;
  const box3d_t& box = container_->getBoundingBox();
  vec3d_t lo, size;
  if (!box.isEmpty()) {
    const double m = container_->margin();
    lo = box.minCorner() - vec3d_t{m, m, 0};
    size = box.size() + vec3d_t{2 * m, 2 * m, 0};
  }
  const box3d_t& table = scene_->slabBox;
  const vec3d_t tableSize = table.isEmpty() ? vec3d_t{} : table.size();
  // Example in X: table 400 wide, box from 20 to 120, margin 5. Then lo.x = 15 and size.x = 110,
  // the shift is 200 - 55 - 15 = 130, and the box ends up at 150 to 250. In Y the grown box starts
  // at 0, so the models themselves start at the margin.
  container_->translate({tableSize.x / 2 - size.x / 2 - lo.x, -lo.y, -lo.z});
  pushUndoPoint();
}

bool qvMoveModelFunction_t::hasSelection() const {
  return !container_->getSelectedModels().empty();
}

bool qvRotateModelFunction_t::buttonDown() {
  // handleButtonDown stores pressPoint_ before it calls this, so the dead zone starts at the
  // current press.
  lastPoint_ = pressPoint_;
  waiting_ = 1;
  return qvBaseResizeCutFunction_t::buttonDown();
}

bool qvRotateModelFunction_t::drag() {
  const bool redraw = qvBaseResizeCutFunction_t::drag();
  if (grab_.cut != nullptr || band_.active != 0) return redraw;
  if (container_->getSelectedModels().empty() && !container_->hasSelectedCuts()) return redraw;
  const int dx = theMouseInput.x - lastPoint_.x;
  // Set inside the dead zone too, whereas changed_ waits until something has really turned.
  moved_ = true;
  if (waiting_ != 0) {
    // The step that leaves the dead zone turns nothing and restarts the measurement, so the
    // rotation begins at 0 instead of jumping by about 4 degrees. Afterwards 10 pixels give 2
    // degrees.
    if (std::abs(dx) > kDeadZone) {
      waiting_ = 0;
      lastPoint_ = cursor();
    }
    return redraw;
  }
  rotateSelection({0, 0, 1}, kDegreesPerPixel * dx, false);
  lastPoint_ = cursor();
  changed_ = true;
  return true;
}

void qvRotateModelFunction_t::rotateSelection(const vec3d_t& axis, double degrees,
                                              bool recordUndo) {
  const bool together = container_->isSelected() && isVerticalAxis(axis);
  container_->rotateSelected(axis, degrees, !together);
  if (recordUndo) pushUndoPoint();
}

bool qvRotateModelFunction_t::rotationLosesCuts(const vec3d_t& axis) const {
  return !container_->cutsTouching(container_->getSelectedModels()).empty() &&
         !isVerticalAxis(axis);
}

void qvRotateModelFunction_t::removeSelectedCuts() { container_->deleteSelectedCuts(); }

void qvScaleModelFunction_t::scaleSelection(const vec3d_t& factors) {
  container_->scaleSelected(factors);
  pushUndoPoint();
}

bool qvAlignToFaceFunction_t::buttonDown() {
  const auto hit = pickAt(cursor(), PICK_SURFACE, kExactPick);
  const auto* face = dynamic_cast<const qvTriangleHitInfo*>(hit.get());
  qvModel3D* model = hit ? hit->asModel() : nullptr;
  if (face == nullptr || model == nullptr) return false;
  // The cuts go before the model turns, while they can still be found by touching it in its old
  // position.
  container_->removeCutsTouching({model});
  // The rotations and the move below act on the selection, so the clicked model must be the only
  // one in it.
  container_->deselect();
  model->select();
  triangle3d_t t = face->triangle;
  // The hit triangle is in the model's own coordinates. The placement matrix brings it to the
  // table's, where the normal can be compared with Z.
  t.transform(model->placement().matrix());
  vec3d_t n;
  (t.p2 - t.p1).crossProduct(t.p0 - t.p1, n);
  n.normalize();
  // Read before the turns, because they change the lowest point.
  const double zLow = model->getBoundingBox().minCorner().z;
  // A horizontal face has no horizontal axis to turn about: (1, 0, 0) then, so that a top face
  // ends down and a bottom face stays down.
  vec3d_t axis{n.y, -n.x, 0};
  if (isVerticalAxis(axis)) axis = {1, 0, 0};
  // This is the angle between the normal and +Z. Rounding can push n.z just past 1, where acos
  // gives NaN, hence the clamp. atan2(0, -1) is pi.
  const double degrees = std::acos(std::clamp(n.z, -1.0, 1.0)) * 180 / std::atan2(0, -1);
  container_->rotateSelected(axis, degrees, false);
  // The first turn points the face up and this one flips it down. A side face with normal (1, 0,
  // 0) gets 90 degrees about (0, -1, 0), then 180 about X.
  container_->rotateSelected({1, 0, 0}, 180, false);
  container_->moveModels({0, 0, zLow - model->getBoundingBox().minCorner().z}, false);
  pushUndoPoint();
  return true;
}

bool qvAlignToFaceFunction_t::losesPeelingCuts() {
  const auto hit = pickAt(cursor(), PICK_SURFACE, kExactPick);
  qvModel3D* model = hit ? hit->asModel() : nullptr;
  return model != nullptr && !container_->cutsTouching({model}).empty();
}

bool qvAlignToModelFunction_t::buttonDown() {
  const auto hit = pickAt(cursor(), PICK_SURFACE, kExactPick);
  const qvModel3D* target = hit ? hit->asModel() : nullptr;
  if (target == nullptr || target->isSelected()) return false;
  const std::vector<qvModel3D*> selected = container_->getSelectedModels();
  if (selected.empty()) return false;
  // One centre for the joint box of the selection, so the selected models keep their distances
  // from each other.
  const vec3d_t from = centreOf(qvModelsContainer::boundsOf(asEntities(selected)));
  const vec3d_t to = centreOf(target->getBoundingBox());
  container_->moveModels(alignMatchesX != 0 ? vec3d_t{to.x - from.x, 0, 0}
                                            : vec3d_t{0, to.y - from.y, 0},
                         false);
  pushUndoPoint();
  return true;
}
