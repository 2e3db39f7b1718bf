/*
 * Places a new cut with two presses. mouseMove keeps the picked point, clamped to the cut area, as
 * the anchor; beginCutDrag makes a cut of no length there or at a hovered cut and grabs its far
 * end; finishCutDrag settles that end. grab_ holds the cut while it is being placed, and
 * startJoins_ the cuts it started from.
 */
#include "addCutsTool.h"

#include <algorithm>

bool qvAddCutsFunction_t::mouseMove() {
  onBoundary_ = 0;
  const auto hit = pickAt({theMouseInput.x, theMouseInput.y}, PICK_CUT_AREA, kExactPick);
  const box3d_t area = cutArea();
  if (hit && !area.isEmpty()) {
    const vec3d_t lo = area.minCorner(), hi = area.maxCorner();
    const double x = std::clamp(hit->point.x, lo.x, hi.x);
    const double y = std::clamp(hit->point.y, lo.y, hi.y);
    cutAreaPoint_[0] = anchor_[0] = x;
    cutAreaPoint_[1] = anchor_[1] = y;
    // Exact comparison works, as clamp returns the bound itself when the hit lies beyond it.
    const bool onOutline = x == lo.x || x == hi.x || y == lo.y || y == hi.y;
    onBoundary_ = grab_.cut == nullptr && hover_.cut == nullptr && onOutline;
  }
  qvBaseDragCutFunction_t::mouseMove();
  return true;
}

void qvAddCutsFunction_t::activate() {
  qvBaseDragCutFunction_t::activate();
  startJoins_.clear();
  onBoundary_ = 0;
}

void qvAddCutsFunction_t::releaseDeletedCuts() {
  qvBaseDragCutFunction_t::releaseDeletedCuts();
  // The joins belong to the cut being placed.
  if (grab_.cut == nullptr) startJoins_.clear();
  std::erase_if(startJoins_, [this](const cutFrame_t& f) { return !container_->contains(f.cut); });
}

void qvAddCutsFunction_t::deactivate() {
  if (grab_.cut != nullptr) container_->removeCut(grab_.cut);
  grab_ = {};
  startJoins_.clear();
}

vec3d_t qvAddCutsFunction_t::cursorPoint() {
  const box3d_t& box = container_->getBoundingBox();
  return {anchor_[0], anchor_[1], box.isEmpty() ? 0.0 : box.maxCorner().z};
}

std::vector<const qvPeelingCut3D*> qvAddCutsFunction_t::getDragExclusions() {
  std::vector<const qvPeelingCut3D*> out;
  if (grab_.cut != nullptr) out.push_back(grab_.cut);
  for (const cutFrame_t& f : startJoins_) out.push_back(f.cut);
  return out;
}

bool qvAddCutsFunction_t::beginCutDrag() {
  const box3d_t& box = container_->getBoundingBox();
  // Cuts stand in the models' box: without models there is nowhere to place one.
  if (box.isEmpty()) return false;
  const bool endHovered =
      hover_.cut != nullptr && (hover_.handleKind == HANDLE_START || hover_.handleKind == HANDLE_END);
  // An existing end comes first, then the point hit on an edge, then the area's outline. Only x
  // and y count, as the heights come from the models' box.
  vec3d_t s;
  if (endHovered)
    s = hover_.endA;
  else if (hover_.cut != nullptr)
    s = hoverHitPoint_;
  else if (onBoundary_ != 0)
    s = {cutAreaPoint_[0], cutAreaPoint_[1], 0};
  else
    s = {anchor_[0], anchor_[1], 0};
  const double bottom = box.minCorner().z, top = box.maxCorner().z;
  // The ends it starts from are the existing ones: joins are found before the cut is added.
  startJoins_.clear();
  if (endHovered) {
    startJoins_ = findJoinedEnds(hover_, container_->getCuts());
    startJoins_.push_back(hover_);
  } else if (hover_.cut != nullptr) {
    startJoins_.push_back(hover_);
  }
  // All three points share x and y, which leaves the cut without length until its end is dragged.
  qvPeelingCut3D* cut =
      container_->addCut(qvPeelingCut3D({s.x, s.y, bottom}, {s.x, s.y, top}, {s.x, s.y, top}));
  cut->select();
  grab_ = {};
  grab_.cut = cut;
  grab_.handleKind = HANDLE_END;
  grab_.update();
  grab_.grabPoint = {s.x, s.y, top};
  return true;
}

void qvAddCutsFunction_t::finishCutDrag() {
  startJoins_.clear();
  if (hover_.cut != nullptr) {
    const bool endHovered = hover_.handleKind == HANDLE_START || hover_.handleKind == HANDLE_END;
    const vec3d_t t = endHovered ? hover_.endA : hoverHitPoint_;
    std::array<vec3d_t, 3> p = grab_.cut->placementPoints();
    // Only x and y move to the hovered cut; the end keeps its height.
    p[2].x = t.x;
    p[2].y = t.y;
    grab_.cut->setPlacementPoints(p);
    static_cast<void>(grab_.cut->fitToContainer(*container_, false));
    grab_.update();
  }
  // A degenerate cut is removed here, so grab_ must drop its pointer, and no undo point is made.
  if (container_->removeCutIfDegenerate(grab_.cut)) {
    grab_ = {};
    return;
  }
  // The finished end becomes the hovered one, so a press before the next hover update starts a cut
  // joined to it.
  hover_ = grab_;
  grab_ = {};
  pushUndoPoint();
}
