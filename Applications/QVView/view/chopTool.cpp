/*
 * Turns the point under the cursor into a cutting plane across one axis and splits the selected
 * models along it. Hovering picks against the box of a private preview container and stores one
 * coordinate; a snapshot of axis, position, preview box and camera angle then yields the plane.
 * runChopOnCopy runs a chop on a separate container and turns exceptions into an outcome, and
 * applyChop uses that outcome to replace the document's models or leave them alone. Activation
 * hides the plane until the cursor meets the preview's box again.
 */
#include "chopTool.h"

#include "glInterface.h"

#include <cmath>
#include <exception>

namespace {

double along(const vec3d_t& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// The corner of the plane's rectangle at (u, v) on the two other axes.
vec3d_t onPlane(int axis, double at, double u, double v) {
  if (axis == 0) return {at, u, v};
  if (axis == 1) return {u, at, v};
  return {u, v, at};
}

}  // namespace

// The snap distance follows the camera angle, so it narrows as the view zooms in. With an angle of
// 30 it is 3: for a middle of 50, a position of 52 returns 50, while 53 stays because the
// comparison is strict.
double chopSnapshot_t::chopPosition(bool* snapped) const {
  if (snapped != nullptr) *snapped = false;
  // An empty box has no middle to snap to.
  if (previewBox.isEmpty()) return position;
  const double middle = along(previewBox.sum, axis) / 2;
  if (std::fabs(position - middle) < angle * 0.1) {
    if (snapped != nullptr) *snapped = true;
    return middle;
  }
  return position;
}

// The normal is the unit vector of the axis, so d is the negated position: axis 1 at 40 gives (0,
// 1, 0, -40), which is zero exactly where y = 40.
plane3d_t chopSnapshot_t::chopPlane() const {
  const double x = chopPosition();
  return {axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0, -x};
}

qvChopModelFunction_t::qvChopModelFunction_t(std::wstring name, baseUndo_t* undo,
                                             viewScene_t* scene, viewCamera_t* camera,
                                             qvModelsContainer* container)
    : qvBaseActionFunction_t(std::move(name), undo, scene, camera, container),
      preview_(std::make_unique<qvModelsContainer>()) {}

chopSnapshot_t qvChopModelFunction_t::snapshot() const {
  return {axis_, position_, preview_->getBoundingBox(), camera_->angle};
}

void qvChopModelFunction_t::activate() {
  planeShown_ = 0;
  preview_->clear();
  preview_->setMarginAll(container_->margin());
  preview_->addSelectedFrom(*container_);
}

bool qvChopModelFunction_t::buttonDown() {
  activate();
  pushUndoPoint();
  position_ = 0;
  return true;
}

// A miss hides the plane but leaves position_ alone, so a snapshot taken then still carries the
// last position hit.
bool qvChopModelFunction_t::mouseMove() {
  qvBaseActionFunction_t::mouseMove();
  // The pick below tests the preview alone, so an empty one is first filled from a selection made
  // here.
  if (preview_->getModels().empty()) {
    container_->select();
    undo_->replaceCurrent();
    preview_->addSelectedFrom(*container_);
  }
  const auto hit = pickAt({theMouseInput.x, theMouseInput.y}, PICK_BOX, kExactPick, {},
                          preview_.get());
  if (!hit) {
    planeShown_ = 0;
  } else {
    planeShown_ = 1;
    position_ = along(hit->point, axis_);
  }
  return true;
}

bool qvChopModelFunction_t::losesPeelingCuts() {
  return planeShown_ != 0 && !container_->cutsTouching(container_->getSelectedModels()).empty();
}

void qvChopModelFunction_t::drawOverlay(const drawStyle_t&) {
  const std::vector<qvModel3D*> selected = container_->getSelectedModels();
  if (planeShown_ == 0 || selected.empty()) return;
  const box3d_t box = selectionBoxOf(selected);
  if (box.isEmpty()) return;
  bool snapped = false;
  const double at = chopPosition(&snapped);
  // The two axes in the plane, lower one first as onPlane expects: X gives 1 and 2, Y gives 0 and
  // 2, Z gives 0 and 1.
  const int u = axis_ == 0 ? 1 : 0, v = axis_ == 2 ? 1 : 2;
  const vec3d_t lo = box.minCorner(), hi = box.maxCorner();
  // The corners run round the rectangle, so the quad does not cross itself and the same array
  // serves as the outline.
  const vec3d_t corners[4] = {onPlane(axis_, at, along(lo, u), along(lo, v)),
                              onPlane(axis_, at, along(hi, u), along(lo, v)),
                              onPlane(axis_, at, along(hi, u), along(hi, v)),
                              onPlane(axis_, at, along(lo, u), along(hi, v))};
  qvgl::glInterface_t& gl = qvgl::current();
  gl.disable(qvgl::LIGHTING);
  gl.enable(qvgl::BLEND);
  gl.color4fv(planeColour.data());
  gl.begin(qvgl::QUADS);
  for (const vec3d_t& c : corners) gl.vertex3d(c.x, c.y, c.z);
  gl.end();
  gl.disable(qvgl::BLEND);
  static constexpr rgbaColor_t kBlack{0, 0, 0, 1};
  gl.color4fv(snapped ? qvBaseDragCutFunction_t::kSnapColour.data() : kBlack.data());
  gl.begin(qvgl::LINE_STRIP);
  // Index 4 wraps to corner 0 and closes the strip.
  for (int i = 0; i <= 4; ++i) gl.vertex3d(corners[i % 4].x, corners[i % 4].y, corners[i % 4].z);
  gl.end();
}

void qvChopModelFunction_t::chopModels(qvModelsContainer& container,
                                       const chopSnapshot_t& snapshot, const viewScene_t& scene) {
  const std::vector<qvModel3D*> chosen = container.getSelectedModels();
  container.removeCutsTouching(chosen);
  const plane3d_t plane = snapshot.chopPlane();
  std::vector<std::unique_ptr<qvModel3D>> pieces;
  // The pieces are collected outside the container because `chosen` points at its models; these
  // may be deleted only after the last one is chopped.
  for (const qvModel3D* m : chosen) {
    chopResult_t result = m->chop(plane);
    for (auto& piece : result.pieces) pieces.push_back(std::move(piece));
  }
  container.deleteSelectedModels();
  for (auto& piece : pieces) {
    // The bounds must be current before the test for emptiness and the placement. Each piece is
    // added before the next is placed, so later pieces are placed with the earlier ones already in
    // the container.
    piece->updateBounds();
    if (piece->getBoundingBox().isEmpty()) continue;
    scene.placeBesideModels(container, *piece);
    container.addModel(*piece);
  }
}

bool qvChopModelFunction_t::applyChop(const chopOutcome_t& outcome, qvModelsContainer& copy) {
  if (!outcome.ok) {
    copy.clear();
    return false;
  }
  *container_ = copy;
  // Runs after the assignment so that it works on the chopped models.
  handleButtonDown();
  return true;
}

// An exception leaving this noexcept function would end the process, hence the catch-all after
// std::exception. The copy is emptied on failure because the chop may have stopped halfway.
chopOutcome_t runChopOnCopy(qvModelsContainer& copy,
                            const std::function<void(qvModelsContainer&)>& chop) noexcept {
  chopOutcome_t outcome;
  try {
    chop(copy);
    return outcome;
  } catch (const std::exception& e) {
    outcome.failure = e.what();
  } catch (...) {
    outcome.failure = "unknown failure";
  }
  outcome.ok = false;
  copy.clear();
  return outcome;
}
