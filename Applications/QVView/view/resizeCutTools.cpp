// Selection with the mouse (click and rubber band) and the editing of cut handles that the
// select, move, rotate and scale tools share.

#include "mouseFunction.h"

#include "boxEdges.h"
#include "glInterface.h"
#include "plane3d.h"

#include <algorithm>
#include <cmath>

namespace {

// collectSameHeight groups edges whose z differs by less than this: with the hovered edge at 12,
// one at 12.005 joins and one at 12.02 does not.
constexpr double kSameHeight = 0.01;
// applyEdgeHeights holds top minus bottom to at least this, shifting the opposite edge only when
// the container's box leaves no room.
constexpr double kMinimumCutHeight = 0.5;

bool isEdgeKind(int kind) { return kind == HANDLE_TOP || kind == HANDLE_BOTTOM; }
bool isEndKind(int kind) { return kind == HANDLE_START || kind == HANDLE_END; }
bool modifierDown() { return (theMouseInput.flags & (MF_SHIFT | MF_CTRL)) != 0; }
point2i_t cursor() { return {theMouseInput.x, theMouseInput.y}; }

// Compares addresses through const void*, so the item must have the list's own pointer type: a
// base pointer may hold a different address for the same object.
template <typename T>
bool listed(const std::vector<T*>& list, const void* item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The bottom point of the frame's end and of the cut's other end.
vec3d_t endBottom(const cutFrame_t& f) {
  return f.handleKind == HANDLE_START ? f.cut->corner(0) : f.cut->corner(3);
}
vec3d_t otherBottom(const cutFrame_t& f) {
  return f.handleKind == HANDLE_START ? f.cut->corner(3) : f.cut->corner(0);
}

// Corners run bottom start, top start, top far, bottom far. The first three fix the plane, so the
// fourth is not consulted.
plane3d_t planeOf(const qvPeelingCut3D& cut) {
  return plane3d_t::throughPoints(cut.corner(0), cut.corner(1), cut.corner(2));
}

// Reads z at the start end alone, which takes the edge as level. A kind other than HANDLE_TOP
// yields the bottom.
double edgeHeight(const qvPeelingCut3D& cut, int kind) {
  return kind == HANDLE_TOP ? cut.corner(1).z : cut.corner(0).z;
}

}  // namespace

// Each model's box grows by that model's margin in x and y but not in z, then the boxes are
// united: x 10 to 20 with margin 2 becomes 8 to 22. Empty boxes are skipped, and with none left
// the result is a default box.
box3d_t selectionBoxOf(const std::vector<qvModel3D*>& models) {
  std::vector<box3d_t> grown;
  for (const qvModel3D* m : models) {
    const box3d_t& b = m->getBoundingBox();
    if (b.isEmpty()) continue;
    const double g = m->margin();
    grown.push_back(
        box3d_t::fromCorners(b.minCorner() - vec3d_t{g, g, 0}, b.maxCorner() + vec3d_t{g, g, 0}));
  }
  box3d_t out;
  if (grown.empty()) return out;
  // Seeded from a real box, not from zero, so the union does not stretch to the origin.
  vec3d_t lo = grown[0].minCorner(), hi = grown[0].maxCorner();
  for (const box3d_t& b : grown) {
    const vec3d_t a = b.minCorner(), c = b.maxCorner();
    lo = {std::fmin(lo.x, a.x), std::fmin(lo.y, a.y), std::fmin(lo.z, a.z)};
    hi = {std::fmax(hi.x, c.x), std::fmax(hi.y, c.y), std::fmax(hi.z, c.z)};
  }
  return box3d_t::fromCorners(lo, hi);
}

// Recomputes the selection for the band from start to point. Whatever the rectangle touches is
// selected; whatever it does not touch is deselected unless it was selected at the start and the
// band has not touched it yet. Models come first, because the cuts kept in the second loop depend
// on the models then selected.
void selectionBand_t::update(qvModelsContainer& container, const vec3d_t& point, bool replace) {
  const box3d_t& box = container.getBoundingBox();
  current = {point.x, point.y, box.isEmpty() ? 0.0 : box.maxCorner().z};
  // Sorting the corners lets the band be dragged in any direction: start (30, 40) and current (10,
  // 60) give x 10 to 30 and y 40 to 60.
  const box3d_t rect = box3d_t::fromCorners(
      {std::fmin(start.x, current.x), std::fmin(start.y, current.y), 0},
      {std::fmax(start.x, current.x), std::fmax(start.y, current.y), 0});
  const qvGeoFrect2d flat(rect.minCorner().x, rect.minCorner().y, rect.maxCorner().x,
                          rect.maxCorner().y);
  // Emptying the start lists too makes the result exactly what the band touches now. Nothing
  // refills them until the next band starts.
  if (replace) {
    container.deselect();
    modelsAtStart.clear();
    cutsAtStart.clear();
  }
  for (qvModel3D* m : container.getModels()) {
    if (m->footprintIntersectsRect(rect)) {
      container.updateCutSelection(m, true);
      m->select();
      // Once touched, a model loses its protection from the start list, so it is deselected when
      // the band shrinks away from it again.
      std::erase(modelsAtStart, m);
    } else if (!listed(modelsAtStart, m) && m->isSelected()) {
      container.updateCutSelection(m, false);
      m->deselect();
    }
  }
  // Cuts belonging to selected models must survive the loop below even where the band does not
  // reach them.
  const std::vector<qvPeelingCut3D*> belonging = container.cutsTouching(container.getSelectedModels());
  for (qvPeelingCut3D* c : container.getCuts()) {
    if (c->footprintIntersectsRect(flat)) {
      c->select();
      std::erase(cutsAtStart, c);
    } else if (!listed(cutsAtStart, c) && !listed(belonging, c)) {
      c->deselect();
    }
  }
}

void selectionBand_t::draw() const {
  qvgl::glInterface_t& gl = qvgl::current();
  gl.disable(qvgl::LIGHTING);
  gl.color4fv(kColour.data());
  drawBoxEdges(kColour.data(),
               {std::fmin(start.x, current.x), std::fmin(start.y, current.y),
                std::fmin(start.z, current.z)},
               {std::fmax(start.x, current.x), std::fmax(start.y, current.y),
                std::fmax(start.z, current.z)});
}

// Settles what a press does to the selection, and answers true when it has handled it. False
// leaves the selection as it is, for a drag of a cut handle or for clickSelect on release.
bool qvBaseResizeCutFunction_t::selectionPress() {
  dragStarted_ = moved_ = changed_ = false;
  pressedOnGrab_ = false;
  // A cut is already held, so this press belongs to that drag and must not alter the selection.
  if (grab_.cut != nullptr) {
    pressedOnGrab_ = true;
    return false;
  }
  if (modifierDown()) return false;
  qvVisEntity* target = nullptr;
  if (hover_.cut != nullptr) {
    // The exact complement of the refusal in beginCutDrag: a handle press selects only where that
    // method declines to grab, which is a top or bottom edge in the vertical view without Alt.
    // Change both together.
    if (!isVerticalView() || (theMouseInput.flags & MF_ALT) != 0 || !isEdgeKind(hover_.handleKind))
      return false;
    target = hover_.cut;
  } else {
    // The hovered entity may have left the container since the last mouse move, so membership is
    // checked before it is used.
    if (hoveredEntity_ != nullptr && container_->contains(hoveredEntity_)) {
      target = hoveredEntity_;
    } else {
      const auto hit = pickAt(pressPoint_, PICK_TABLE | PICK_CUT | PICK_SURFACE, pickTolerance());
      target = hit ? hit->entity : nullptr;
    }
    if (target == nullptr) {
      container_->deselect();
      undo_->replaceCurrent();
      return true;
    }
  }
  // Pressing an entity that is already selected keeps the others selected, so that a whole group
  // can be dragged.
  if (!target->isSelected() || clickReplacesSelection()) container_->deselect();
  setEntitySelected(target, true);
  undo_->replaceCurrent();
  return true;
}

// The selection is settled before the base class sees the press. Its result is stored and the base
// call stands left of ||, so neither is skipped by short-circuiting.
bool qvBaseResizeCutFunction_t::buttonDown() {
  const bool selectionChanged = selectionPress();
  return qvBaseDragCutFunction_t::buttonDown() || selectionChanged;
}

// Runs once per press, at the first move with the left button down; dragStarted_ blocks repeats
// and also tells buttonUp that this was no click. A held cut keeps the drag, a hovered entity is
// selected to be dragged, and anything else opens a band.
void qvBaseResizeCutFunction_t::beginSelectionDrag() {
  dragStarted_ = true;
  if (grab_.cut != nullptr) return;
  if (hoveredEntity_ != nullptr && container_->contains(hoveredEntity_)) {
    if (!hoveredEntity_->isSelected()) setEntitySelected(hoveredEntity_, true);
  } else {
    if (!modifierDown()) container_->deselect();
    band_.start = pickAt(cursor(), PICK_TABLE, kExactPick)->point;
    band_.current = band_.start;
    band_.active = 1;
    // Taken after the deselect above, so these lists are empty for a plain band and hold the
    // selection to keep when Shift or Ctrl is down.
    band_.modelsAtStart = container_->getSelectedModels();
    band_.cutsAtStart = container_->getSelectedCuts();
  }
  undo_->replaceCurrent();
}

bool qvBaseResizeCutFunction_t::mouseMove() {
  dropReleasedButtons();
  bool redraw = false;
  if ((theMouseInput.pressFlags & MF_LEFT) != 0 && !dragStarted_) {
    beginSelectionDrag();
    redraw = true;
  }
  // The base call can replace hover_, so the old value is kept to detect a change of cut or
  // handle.
  const cutFrame_t before = hover_;
  redraw = qvBaseDragCutFunction_t::mouseMove() || redraw;
  // While a cut is held the group must stay as it was at the grab: dragEdgeTo changes hover_ on
  // its own, and rebuilding here would swap the cuts being moved.
  if (grab_.cut == nullptr &&
      (hover_.cut != before.cut || hover_.handleKind != before.handleKind)) {
    sameHeightGroup_.clear();
    if (hover_.cut != nullptr && hover_.cut->isSelected() && isEdgeKind(hover_.handleKind))
      collectSameHeight();
  }
  // Ends a band whose button is already up although buttonUp has not cleared it.
  if ((theMouseInput.flags & MF_LEFT) == 0 && band_.active != 0) {
    band_.active = 0;
    redraw = true;
  }
  return redraw;
}

bool qvBaseResizeCutFunction_t::drag() {
  if (band_.active == 0) return qvBaseDragCutFunction_t::drag();
  // The modifier is read at each move. Letting go of it during the drag turns the band into a
  // replacing one, and the earlier selection does not return when it is pressed again.
  band_.update(*container_, pickAt(cursor(), PICK_TABLE, kExactPick)->point, !modifierDown());
  undo_->replaceCurrent();
  return true;
}

void qvBaseResizeCutFunction_t::clickSelect() {
  qvVisEntity* target = nullptr;
  if (hover_.cut != nullptr) {
    if (!isVerticalView() || !isEdgeKind(hover_.handleKind)) return;
    target = hover_.cut;
  } else {
    const auto hit = pickAt(cursor(), PICK_CUT | PICK_SURFACE, kExactPick);
    target = hit ? hit->entity : nullptr;
  }
  if (target == nullptr) return;
  // selectionPress leaves a press with a modifier alone, so the toggle happens once, here on
  // release.
  if (modifierDown()) {
    setEntitySelected(target, !target->isSelected());
  } else {
    container_->deselect();
    setEntitySelected(target, true);
  }
  undo_->replaceCurrent();
}

bool qvBaseResizeCutFunction_t::buttonUp() {
  bool redraw = false;
  // No cut held and no move since the press means a click.
  if (grab_.cut == nullptr && !dragStarted_) {
    clickSelect();
    redraw = true;
  }
  if (band_.active != 0) {
    band_.active = 0;
    redraw = true;
  }
  if (changed_) {
    changed_ = false;
    pushUndoPoint();
    // The new record moves the undo position: the view must refresh the document's modified
    // state and its other views, which it does only when the release answers true.
    redraw = true;
  }
  moved_ = false;
  return redraw;
}

// A band or drag left over from earlier use would hold pointers to cuts and models, so the tool
// starts with empty lists.
void qvBaseResizeCutFunction_t::activate() {
  qvBaseDragCutFunction_t::activate();
  joinedFrames_.clear();
  snapCandidates_.clear();
  sameHeightGroup_.clear();
  band_ = {};
  moved_ = changed_ = dragStarted_ = pressedOnGrab_ = false;
}

// Drops the pointers to entities that are no longer in the container. A new list of cuts or models
// kept by this class needs a line here, or a later drag would use a removed one.
void qvBaseResizeCutFunction_t::releaseDeletedCuts() {
  qvBaseDragCutFunction_t::releaseDeletedCuts();
  const auto gone = [this](const qvVisEntity* e) { return !container_->contains(e); };
  std::erase_if(joinedFrames_, [&](const cutFrame_t& f) { return gone(f.cut); });
  std::erase_if(snapCandidates_, gone);
  std::erase_if(sameHeightGroup_, gone);
  std::erase_if(band_.cutsAtStart, gone);
  std::erase_if(band_.modelsAtStart, gone);
}

bool qvBaseResizeCutFunction_t::alwaysShowsGuides() { return false; }
// Answering true would make selectionPress reduce the selection to the pressed entity even if that
// one was already selected.
bool qvBaseResizeCutFunction_t::clickReplacesSelection() { return false; }

// joinedFrames_ includes the grabbed frame itself, so a size of 1 means that no other cut moves
// along.
bool qvBaseResizeCutFunction_t::isParallelConstrained() {
  return qvBaseDragCutFunction_t::isParallelConstrained() && joinedFrames_.size() == 1;
}

std::vector<const qvPeelingCut3D*> qvBaseResizeCutFunction_t::getDragExclusions() {
  std::vector<const qvPeelingCut3D*> out;
  for (const cutFrame_t& f : joinedFrames_) out.push_back(f.cut);
  return out;
}

// Casts the cursor's ray into the world and meets it with ax + by + cz + d = 0. For the plane z =
// 0, an origin at z = 100 and direction (0, 0, -1), s is 100, nd is -1 and t is 100. The result is
// then clamped to the cut area.
vec3d_t qvBaseResizeCutFunction_t::cursorOnPlane(const double plane[4]) {
  vec3d_t nearPoint, farPoint;
  unprojectCursor(cursor(), nearPoint, farPoint);
  const transform3d_t toWorld = scene_->cameraTransform.inverted();
  const ray3d_t ray = ray3d_t::throughPoints(toWorld.matrix().transformPoint(nearPoint),
                                             toWorld.matrix().transformPoint(farPoint));
  const vec3d_t o = ray.origin(), d = ray.dir();
  const double s = plane[0] * o.x + plane[1] * o.y + plane[2] * o.z + plane[3];
  const double nd = plane[0] * d.x + plane[1] * d.y + plane[2] * d.z;
  // A ray nearly parallel to the plane would divide by almost zero; it yields its own origin
  // instead. The test keeps t below 2^52 in size.
  const double t = std::fabs(nd) > std::fabs(s) * 0x1p-52 ? -s / nd : 0.0;
  vec3d_t p = o + d * t;
  const box3d_t area = cutArea();
  if (!area.isEmpty()) {
    const vec3d_t lo = area.minCorner(), hi = area.maxCorner();
    // Each axis is clamped on its own, so a point outside the area can end up off the plane.
    p = {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y), std::clamp(p.z, lo.z, hi.z)};
  }
  return p;
}

// Depends on dragPlane_, which beginCutDrag sets.
vec3d_t qvBaseResizeCutFunction_t::cursorPoint() { return cursorOnPlane(dragPlane_); }

// Appends without clearing; mouseMove empties the group first and makes sure that a selected cut
// is hovered by an edge.
void qvBaseResizeCutFunction_t::collectSameHeight() {
  const int kind = hover_.handleKind;
  const double h = edgeHeight(*hover_.cut, kind);
  for (qvPeelingCut3D* c : container_->getSelectedCuts())
    if (std::fabs(edgeHeight(*c, kind) - h) < kSameHeight) sameHeightGroup_.push_back(c);
}

// Gathers the cuts outside the moving group that intersect one of its members; dragEdgeTo looks
// among them for a height to snap to.
void qvBaseResizeCutFunction_t::collectTouchingCuts() {
  std::vector<qvPeelingCut3D*> group = sameHeightGroup_;
  if (group.empty()) group.push_back(grab_.cut);
  for (qvPeelingCut3D* c : container_->getCuts()) {
    if (listed(group, c)) continue;
    if (std::any_of(group.begin(), group.end(),
                    [&](const qvPeelingCut3D* g) { return c->intersects(*g); }))
      snapCandidates_.push_back(c);
  }
}

// Replaces the cut by two that meet under the cursor, then grabs the end of the first and joins
// the start of the second, so the drag moves the seam. The caller passes grab_ by reference, so
// edge must not be read once grab_ is reset below.
void qvBaseResizeCutFunction_t::splitCutAt(const cutFrame_t& edge) {
  qvPeelingCut3D* old = edge.cut;
  const plane3d_t pl = planeOf(*old);
  const double plane[4] = {pl.a, pl.b, pl.c, pl.d};
  const vec3d_t cursorPt = cursorOnPlane(plane);
  // Copied before removeCut, since the new cuts are built from these corners after the old one is
  // gone.
  const vec3d_t p0 = old->corner(0), p1 = old->corner(1), p2 = old->corner(2),
                p3 = old->corner(3);
  // The pressed edge's line, and how far along it the cursor lies.
  const vec3d_t along = edge.endB - edge.endA;
  const double len2 = along.lengthSquared();
  // On an edge 10 long with the cursor 3 from the start end, the top edge gives 0.3 and the bottom
  // edge 0.7, which the flip below turns into 0.3. An edge without length gives 0 instead of a
  // division by zero.
  double u = len2 > 0 ? (cursorPt - edge.endA).dot(along) / len2 : 0.0;
  // Both edges run from the start end to the far end; the bottom edge's record runs backwards.
  if (edge.handleKind == HANDLE_BOTTOM) u = 1 - u;
  u = std::clamp(u, 0.0, 1.0);
  const vec3d_t topAt = p1 + (p2 - p1) * u;
  const vec3d_t bottomRun = p0 + (p3 - p0) * u;
  // Both new ends stand exactly on one X-Y point.
  const vec3d_t bottomAt{topAt.x, topAt.y, bottomRun.z};
  container_->removeCut(old);
  qvPeelingCut3D* first = container_->addCut(qvPeelingCut3D(p0, p1, topAt));
  qvPeelingCut3D* second = container_->addCut(qvPeelingCut3D(bottomAt, topAt, p2));
  first->select();
  second->select();
  sameHeightGroup_.clear();
  grab_ = {};
  grab_.cut = first;
  grab_.handleKind = HANDLE_END;
  grab_.update();
  cutFrame_t joined;
  joined.cut = second;
  joined.handleKind = HANDLE_START;
  joined.update();
  joined.grabPoint = bottomAt + (second->corner(3) - second->corner(0));
  if (isVerticalView()) joined.grabPoint.z = 0;
  // Only the second half is added here; beginCutDrag appends grab_ itself once its grab point is
  // known.
  joinedFrames_.push_back(joined);
}

// Turns the hovered handle into a drag: it picks the cuts that move along, then the grab point and
// the plane the cursor runs on. False means there is nothing to grab, or an edge in the vertical
// view that a press selects instead.
bool qvBaseResizeCutFunction_t::beginCutDrag() {
  if (hover_.cut == nullptr) return false;
  const bool alt = (theMouseInput.flags & MF_ALT) != 0;
  if (isVerticalView() && isEdgeKind(hover_.handleKind) && !alt) return false;
  grab_ = hover_;
  hover_ = {};
  joinedFrames_.clear();
  snapCandidates_.clear();
  // Without Ctrl an edge drag moves the grabbed cut alone; with it, the whole group of equal
  // height.
  if ((theMouseInput.flags & MF_CTRL) == 0) sameHeightGroup_.clear();

  if (isEndKind(grab_.handleKind)) {
    bool grabSelected = grab_.cut->isSelected();
    for (cutFrame_t r : findJoinedEnds(grab_, container_->getSelectedCuts())) {
      const plane3d_t pl = planeOf(*r.cut);
      const double plane[4] = {pl.a, pl.b, pl.c, pl.d};
      r.grabPoint = cursorOnPlane(plane) + (otherBottom(r) - endBottom(r));
      if (grabSelected) {
        joinedFrames_.push_back(r);
      } else {
        // The grabbed cut is not selected but a selected one ends at the same place: the first
        // such cut takes over the grab and the others join it, so the unselected cut stays put.
        grab_ = r;
        grabSelected = true;
      }
    }
  } else if (alt) {
    splitCutAt(grab_);
  } else {
    collectTouchingCuts();
  }

  // Computed only now, because the split or the takeover above may have put another cut into
  // grab_.
  const plane3d_t own = planeOf(*grab_.cut);
  const double ownPlane[4] = {own.a, own.b, own.c, own.d};
  const vec3d_t onPlane = cursorOnPlane(ownPlane);
  vec3d_t grabPosition;
  if (isVerticalView() && isEndKind(grab_.handleKind)) {
    grabPosition = grab_.endB;
  } else {
    const vec3d_t along = grab_.endB - grab_.endA;
    const double len2 = along.lengthSquared();
    // Projects the cursor onto the handle: from z 0 to z 20 with the cursor at z 5, u is 100 / 400
    // = 0.25. The clamp keeps the grab on the handle.
    const double u = len2 > 0 ? std::clamp((onPlane - grab_.endA).dot(along) / len2, 0.0, 1.0) : 0.0;
    grabPosition = grab_.endA + along * u;
  }
  vec3d_t reference = grabPosition;
  // For an end, the reference lies one cut length away, towards the other end.
  if (isEndKind(grab_.handleKind)) reference = grabPosition + (otherBottom(grab_) - endBottom(grab_));
  if (isVerticalView()) grabPosition.z = reference.z = 0;
  grab_.grabPoint = isEndKind(grab_.handleKind) ? reference : grabPosition;
  const vec3d_t p0 = grab_.cut->corner(0), p1 = grab_.cut->corner(1), p3 = grab_.cut->corner(3);
  // The normal of the upright triangle p0, (p0.x, p0.y, p1.z), (p3.x, p3.y, p1.z).
  const vec3d_t t1{p0.x, p0.y, p1.z}, t2{p3.x, p3.y, p1.z};
  vec3d_t across;
  (t2 - t1).crossProduct(p0 - t1, across);
  // across is horizontal and at right angles to the cut's run, so this plane holds the run and the
  // sideways direction: an end can be swung around as well as lengthened.
  plane3d_t drag = plane3d_t::throughPoints(grabPosition, reference, grabPosition + across);
  // Edge drags come here too, as their reference is the grab position itself; dragEdgeTo ignores
  // the point taken from this plane.
  if (reference.equals(grabPosition)) {
    // A zero-length cut: the plane through the grab position across the cut, level.
    drag = {0, 0, 1, -grabPosition.z};
  }
  dragPlane_[0] = drag.a, dragPlane_[1] = drag.b, dragPlane_[2] = drag.c, dragPlane_[3] = drag.d;
  joinedFrames_.push_back(grab_);
  return true;
}

void qvBaseResizeCutFunction_t::dragEndTo(const vec3d_t& point) {
  for (cutFrame_t& f : joinedFrames_) {
    vec3d_t bottom, top;
    endTargets(f, point, bottom, top);
    moveEndTo(f, bottom, top);
  }
  // joinedFrames_ holds a copy of grab_, so moving that copy's cut leaves grab_ outdated until it
  // is refreshed.
  grab_.update();
}

// Moves the grabbed edge of each cut in the group to the point's z and keeps the other edge,
// unless the cut would get too low.
void qvBaseResizeCutFunction_t::applyEdgeHeights(const vec3d_t& point) {
  const box3d_t& box = container_->getBoundingBox();
  const double boxTop = box.maxCorner().z, boxBottom = box.minCorner().z;
  std::vector<qvPeelingCut3D*> group = sameHeightGroup_;
  if (group.empty()) group.push_back(grab_.cut);
  for (qvPeelingCut3D* c : group) {
    const vec3d_t p0 = c->corner(0), p3 = c->corner(3);
    double t, b;
    if (grab_.handleKind == HANDLE_TOP) {
      t = point.z, b = p0.z;
      // With the bottom at 10 and the point at 10.2, the top becomes 10.5. If the box ends at
      // 10.4, the top stops there and the bottom gives way to 9.9.
      if (t - b < kMinimumCutHeight) {
        if (point.z + kMinimumCutHeight > boxTop)
          t = boxTop, b = boxTop - kMinimumCutHeight;
        else
          t = b + kMinimumCutHeight;
      }
    } else {
      b = point.z, t = c->corner(1).z;
      // The mirror case: with the top at 10 and the point at 9.8, the bottom becomes 9.5. If the
      // box starts at 9.6, the bottom stops there and the top rises to 10.1.
      if (t - b < kMinimumCutHeight) {
        if (boxBottom + kMinimumCutHeight > point.z)
          b = boxBottom, t = boxBottom + kMinimumCutHeight;
        else
          b = t - kMinimumCutHeight;
      }
    }
    c->setPlacementPoints({vec3d_t{p0.x, p0.y, b}, vec3d_t{p0.x, p0.y, t}, vec3d_t{p3.x, p3.y, t}});
    static_cast<void>(c->fitToContainer(*container_, false));
  }
  grab_.update();
}

// The height comes from the cursor on the cut's own plane, not from the argument. A candidate
// within pick tolerance is only marked in hover_; finishCutDrag takes over its height on release.
void qvBaseResizeCutFunction_t::dragEdgeTo(const vec3d_t&) {
  const plane3d_t pl = planeOf(*grab_.cut);
  const double plane[4] = {pl.a, pl.b, pl.c, pl.d};
  applyEdgeHeights(cursorOnPlane(plane));
  // Read back from the cut, since the minimum height and the fit to the container may have changed
  // what the cursor asked for.
  const double h = edgeHeight(*grab_.cut, grab_.handleKind);
  hover_ = {};
  for (qvPeelingCut3D* c : snapCandidates_) {
    if (std::fabs(edgeHeight(*c, grab_.handleKind) - h) < pickTolerance()) {
      hover_.cut = c;
      hover_.handleKind = grab_.handleKind;
      hover_.update();
      break;
    }
  }
}

// Needs hover_.cut set. Points 1 and 2 are the top edge and point 0 the bottom start, so one z is
// enough to move the bottom.
void qvBaseResizeCutFunction_t::applyEdgeToGroup() {
  std::vector<qvPeelingCut3D*> group = sameHeightGroup_;
  if (group.empty()) group.push_back(grab_.cut);
  const qvPeelingCut3D& target = *hover_.cut;
  for (qvPeelingCut3D* c : group) {
    std::array<vec3d_t, 3> p = c->placementPoints();
    if (grab_.handleKind == HANDLE_TOP) {
      p[1].z = p[2].z = target.corner(1).z;
    } else {
      p[0].z = target.corner(0).z;
    }
    c->setPlacementPoints(p);
  }
}

void qvBaseResizeCutFunction_t::finishCutDrag() {
  const bool joinedHover =
      hover_.cut != nullptr && std::any_of(joinedFrames_.begin(), joinedFrames_.end(),
                                           [&](const cutFrame_t& f) { return f.cut == hover_.cut; });
  if (joinedHover) {
    grab_ = {};
    return;
  }
  if (hover_.cut != nullptr && isEndKind(grab_.handleKind)) {
    // Only x and y of the target are used; each cut keeps its own heights.
    const vec3d_t target = isEndKind(hover_.handleKind) ? hover_.endA : hoverHitPoint_;
    for (cutFrame_t& f : joinedFrames_) {
      std::array<vec3d_t, 3> p = f.cut->placementPoints();
      if (f.handleKind == HANDLE_START) {
        p[0].x = p[1].x = target.x;
        p[0].y = p[1].y = target.y;
      } else {
        const double bottomZ = f.cut->corner(3).z;
        p[2].x = target.x, p[2].y = target.y;
        // The bottom far corner follows from the three points as p0 + p2 - p1, so p1 is solved to
        // put that corner under the target. With p0 (0, 0, 0), p2 (10, 0, 20) and bottomZ 0, p1
        // becomes (0, 0, 20).
        p[1] = p[0] + p[2] - vec3d_t{target.x, target.y, bottomZ};
      }
      f.cut->setPlacementPoints(p);
      static_cast<void>(f.cut->fitToContainer(*container_, false));
      // Must come before the removal below, after which the frame's cut may no longer exist.
      f.update();
      container_->removeCutIfDegenerate(f.cut);
    }
  } else if (hover_.cut != nullptr) {
    applyEdgeToGroup();
  } else if (isEndKind(grab_.handleKind)) {
    container_->removeCutIfDegenerate(grab_.cut);
  }
  // The grabbed cut may just have been removed as degenerate; only a surviving one becomes the
  // hovered handle.
  if (container_->contains(grab_.cut)) {
    hover_ = grab_;
    hover_.update();
  }
  grab_ = {};
  joinedFrames_.clear();
  snapCandidates_.clear();
  pushUndoPoint();
}

void qvBaseResizeCutFunction_t::drawHandleEdges(const cutFrame_t& handle) {
  // beginCutDrag drops the group when Ctrl is up, so a group still present during a drag is really
  // moving. While merely hovering, it is shown only with Ctrl down, when a grab would take all of
  // it.
  const bool groupShown = !sameHeightGroup_.empty() &&
                          ((theMouseInput.flags & MF_CTRL) != 0 || grab_.cut != nullptr);
  if (!groupShown) {
    drawHandleLine(grab_.cut != nullptr ? grab_ : handle);
    return;
  }
  for (qvPeelingCut3D* c : sameHeightGroup_) {
    cutFrame_t f;
    f.cut = c;
    f.handleKind = handle.handleKind;
    f.update();
    drawHandleLine(f);
  }
}

void qvBaseResizeCutFunction_t::drawOverlay(const drawStyle_t& style) {
  qvBaseDragCutFunction_t::drawOverlay(style);
  if (band_.active != 0) band_.draw();
}
