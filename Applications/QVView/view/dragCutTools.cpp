// The hover, the end drag and the overlay that the peeling-cuts tool and the resize tools share.

#include "mouseFunction.h"
#include "solidBox.h"

#include "glInterface.h"

#include <cmath>

namespace {

constexpr double kJoinTolerance = 0.01;
// About 10 degrees: 0.175 × 180 / π ≈ 10.03.
constexpr double kUprightLimit = 0.175;  // radians from the horizontal
constexpr double kPositionOffset = 0.00001;

bool isEndKind(int kind) { return kind == HANDLE_START || kind == HANDLE_END; }

// Ignores z, so two ends of different height still match when they stand over the same x and y.
bool sameXY(const vec3d_t& a, const vec3d_t& b) {
  return std::fabs(a.x - b.x) < kJoinTolerance && std::fabs(a.y - b.y) < kJoinTolerance;
}

// The far end rises from p3 to p2 by 0 or more and steeper than the limit; the start end is
// parallel to it.
bool isEndUpright(const qvPeelingCut3D& cut) {
  const vec3d_t rise = cut.corner(2) - cut.corner(3);
  if (rise.z < 0) return false;
  // The hypotenuse is not negative, so the angle lies between 0 and π/2. A rise of (10, 0, 1)
  // gives about 0.1 and fails; a zero rise gives 0 and fails too.
  return std::atan2(rise.z, std::hypot(rise.x, rise.y)) > kUprightLimit;
}

bool within(const vec3d_t& a, const vec3d_t& b, double t) {
  return std::fabs(a.x - b.x) < t && std::fabs(a.y - b.y) < t && std::fabs(a.z - b.z) < t;
}

}  // namespace

// Returns at most one frame for each other cut, trying its start before its end. The end points
// may match in either order, since neighbouring cuts can run in opposite directions.
std::vector<cutFrame_t> qvBaseDragCutFunction_t::findJoinedEnds(
    const cutFrame_t& end, const std::vector<qvPeelingCut3D*>& cuts) {
  std::vector<cutFrame_t> out;
  for (qvPeelingCut3D* cut : cuts) {
    if (cut == end.cut) continue;
    for (int kind : {HANDLE_START, HANDLE_END}) {
      cutFrame_t f;
      f.cut = cut;
      f.handleKind = kind;
      f.update();
      const bool joined = (sameXY(f.endA, end.endA) && sameXY(f.endB, end.endB)) ||
                          (sameXY(f.endA, end.endB) && sameXY(f.endB, end.endA));
      if (joined) {
        out.push_back(f);
        break;
      }
    }
  }
  return out;
}

// The margin widens x and y only: 0 … 100 with a margin of 5 becomes -5 … 105, while z keeps the
// models' height. An empty box is returned before the margin could give it a size.
box3d_t qvBaseDragCutFunction_t::cutArea() const {
  const box3d_t& box = container_->getBoundingBox();
  if (box.isEmpty()) return box;
  const double m = container_->margin();
  return box3d_t::fromCorners(box.minCorner() - vec3d_t{m, m, 0},
                              box.maxCorner() + vec3d_t{m, m, 0});
}

// Drags the grabbed handle first, then picks what lies under the cursor and rebuilds hover_ from
// it. The previous hover is kept for the redraw decision at the end.
bool qvBaseDragCutFunction_t::mouseMove() {
  bool redraw = qvBaseActionFunction_t::mouseMove();
  hasPosition_ = 0;
  const cutFrame_t before = hover_;
  if ((theMouseInput.flags & (MF_MIDDLE | MF_RIGHT)) != 0) {
    hover_ = {};
    return redraw;
  }
  bool dragged = false;
  // With the left button down nothing is dragged here; a grabbed handle follows the cursor while
  // the button is up.
  if ((theMouseInput.flags & MF_LEFT) != 0) {
    if (grab_.cut == nullptr) {
      hover_ = {};
      return redraw;
    }
  } else if (grab_.cut != nullptr) {
    dragged = drag();
  }
  int filter = 0;
  // May hold only while a cut is grabbed, as grab_.cut is read without a test. The coordinates are
  // compared exactly, so a cut slightly off the axis gets no filter.
  if (isParallelConstrained()) {
    const auto& p = grab_.cut->placementPoints();
    if (p[0].x == p[2].x)
      filter = PICK_SAME_X;
    else if (p[0].y == p[2].y)
      filter = PICK_SAME_Y;
  }
  // While a top or bottom edge is grabbed this block is skipped, and hover_ keeps its earlier
  // value.
  if (grab_.cut == nullptr || isEndKind(grab_.handleKind)) {
    hover_ = {};
    const point2i_t at{theMouseInput.x, theMouseInput.y};
    std::unique_ptr<qvHitInfo> hit;
    if (grab_.cut != nullptr) {
      // During an end drag only cuts are candidates, without those that getDragExclusions lists; a
      // miss leaves `hit` null, which is tested below.
      hit = pickAt(at, PICK_CUT | filter, pickTolerance(), getDragExclusions());
    } else {
      hit = pickAt(at, PICK_TABLE | PICK_CUT | PICK_SURFACE | filter, pickTolerance());
      hasPosition_ = 1;
      hoveredEntity_ = hit->entity;
      if (const qvModel3D* model = hit->asModel(); model != nullptr && hit->kind == PICK_SURFACE) {
        // A surface hit is in the model's own coordinates. It is carried into the world and then
        // measured from the low corner of the model's box: a world point (30, 20, 5) with the
        // corner at (10, 20, 0) gives (20, 0, 5) plus the small offset.
        const vec3d_t world = model->placement().matrix().transformPoint(hit->point);
        position_ = world - model->getBoundingBox().minCorner() +
                    vec3d_t{kPositionOffset, kPositionOffset, kPositionOffset};
      } else {
        position_ = hit->point;
      }
    }
    if (hit && hoversCuts() && hit->kind == PICK_CUT) {
      const auto* cutHit = dynamic_cast<const qvPeelingCutHitInfo*>(hit.get());
      // The face of a cut is no handle; the other edge codes are used directly as handle kinds.
      if (cutHit != nullptr && cutHit->edge != cutFace) {
        hover_.cut = asPeelingCut(*hit);
        hover_.handleKind = cutHit->edge;
        hover_.update();
        hoverHitPoint_ = hit->point;
        // The anchor jumps to the hovered handle only when nothing is grabbed, so hovering over
        // another cut does not disturb a running drag.
        if (grab_.cut == nullptr) {
          anchor_[0] = hoverHitPoint_.x;
          anchor_[1] = hoverHitPoint_.y;
        }
      }
    }
  }
  // A hovered handle redraws on every move; comparing with the old hover also catches the move
  // that leaves it.
  return redraw || dragged || hover_.cut != nullptr || hover_.cut != before.cut ||
         hover_.handleKind != before.handleKind || alwaysShowsGuides();
}

void qvBaseDragCutFunction_t::endTargets(const cutFrame_t& frame, const vec3d_t& point,
                                         vec3d_t& bottom, vec3d_t& top) const {
  const qvPeelingCut3D& cut = *frame.cut;
  const vec3d_t shift = point - frame.grabPoint;
  if (frame.handleKind == HANDLE_START) {
    bottom = cut.corner(3) + shift;
    top = cut.corner(2) + shift;
  } else {
    bottom = cut.corner(0) + shift;
    top = cut.corner(1) + shift;
  }
}

// Moves one end in x and y and keeps the result only if the end stays upright and the opposite end
// stays put within 0.01; otherwise the old points return. For the start, p3 = p0 + p2 - p1 is
// unchanged when p0 and p1 shift alike, but if p0 moves 1 further than p1, p3 moves by 1 and the
// change is undone.
bool qvBaseDragCutFunction_t::moveEndTo(cutFrame_t& frame, const vec3d_t& bottom,
                                        const vec3d_t& top) {
  qvPeelingCut3D& cut = *frame.cut;
  const std::array<vec3d_t, 3> was = cut.placementPoints();
  const vec3d_t otherBottom = frame.handleKind == HANDLE_START ? cut.corner(3) : cut.corner(0);
  const vec3d_t otherTop = frame.handleKind == HANDLE_START ? cut.corner(2) : cut.corner(1);
  std::array<vec3d_t, 3> p = was;
  if (frame.handleKind == HANDLE_START) {
    p[0].x = bottom.x, p[0].y = bottom.y;
    p[1].x = top.x, p[1].y = top.y;
  } else {
    // p3 = p0 + p2 - p1 follows p2.
    p[2].x = top.x, p[2].y = top.y;
  }
  cut.setPlacementPoints(p);
  // The fit can change the cut again, so the checks read the corners after it.
  static_cast<void>(cut.fitToContainer(*container_, false));
  const vec3d_t nowBottom = frame.handleKind == HANDLE_START ? cut.corner(3) : cut.corner(0);
  const vec3d_t nowTop = frame.handleKind == HANDLE_START ? cut.corner(2) : cut.corner(1);
  const bool stands = isEndUpright(cut) && within(nowBottom, otherBottom, kJoinTolerance) &&
                      within(nowTop, otherTop, kJoinTolerance);
  if (!stands) {
    cut.setPlacementPoints(was);
    static_cast<void>(cut.fitToContainer(*container_, false));
  }
  // Needed in both cases, as the frame must match the points the cut ended up with.
  frame.update();
  return stands;
}

void qvBaseDragCutFunction_t::dragEndTo(const vec3d_t& point) {
  if (grab_.cut == nullptr) return;
  vec3d_t bottom, top;
  endTargets(grab_, point, bottom, top);
  moveEndTo(grab_, bottom, top);
}

void qvBaseDragCutFunction_t::drawHandleLine(const cutFrame_t& handle) const {
  qvgl::glInterface_t& gl = qvgl::current();
  vec3d_t a = handle.endA, b = handle.endB;
  const double lift = camera_->angle * 0.05;
  // A line lying wholly below the lift is raised to it, at an angle of 40 to z = 2; one that
  // reaches higher keeps its slope. Only the local copies change.
  if (a.z < lift && b.z < lift) a.z = b.z = lift;
  gl.lineWidth(5);
  gl.begin(qvgl::LINES);
  gl.vertex3d(a.x, a.y, a.z);
  gl.vertex3d(b.x, b.y, b.z);
  gl.end();
  gl.lineWidth(1);
}

// The padding grows with the camera angle: at 35 it is 2.5 around an end and 1.75 around the hit
// point of a top or bottom edge, at 70 twice that. The box reaches 2.5 beyond the models in z.
void qvBaseDragCutFunction_t::drawHandleBox(const cutFrame_t& handle) const {
  const box3d_t box = container_->getBoundingBox();
  const double s = camera_->angle / 35;
  const double zLow = box.minCorner().z - 2.5, zHigh = box.maxCorner().z + 2.5;
  vec3d_t lo, hi;
  if (isEndKind(handle.handleKind)) {
    const double g = 2.5 * s;
    lo = {std::fmin(handle.endA.x, handle.endB.x) - g, std::fmin(handle.endA.y, handle.endB.y) - g,
          zLow};
    hi = {std::fmax(handle.endA.x, handle.endB.x) + g, std::fmax(handle.endA.y, handle.endB.y) + g,
          zHigh};
  } else {
    const double g = 1.75 * s;
    lo = {hoverHitPoint_.x - g, hoverHitPoint_.y - g, zLow};
    hi = {hoverHitPoint_.x + g, hoverHitPoint_.y + g, zHigh};
  }
  drawSolidBox(lo, hi);
}

void qvBaseDragCutFunction_t::drawOverlay(const drawStyle_t& style) {
  qvgl::glInterface_t& gl = qvgl::current();
  gl.disable(qvgl::LIGHTING);
  const box3d_t area = cutArea();
  if (area.isEmpty()) return;
  const vec3d_t lo = area.minCorner(), hi = area.maxCorner();
  // Two guides cross at the anchor on the area's top or bottom, whichever faces the eye, and a
  // third runs through its height.
  if (alwaysShowsGuides() || (grab_.cut != nullptr && isEndKind(grab_.handleKind))) {
    const double z = scene_->tableTopFacesEye(*camera_) ? hi.z : lo.z;
    gl.color4fv(style.colours[colourPeelingCut]);
    gl.begin(qvgl::LINES);
    gl.vertex3d(lo.x, anchor_[1], z);
    gl.vertex3d(hi.x, anchor_[1], z);
    gl.vertex3d(anchor_[0], lo.y, z);
    gl.vertex3d(anchor_[0], hi.y, z);
    gl.vertex3d(anchor_[0], anchor_[1], lo.z);
    gl.vertex3d(anchor_[0], anchor_[1], hi.z);
    gl.end();
  }
  // A hovered handle takes precedence over the grabbed one. With neither, a frame without a cut
  // stands at the anchor to preview where a new cut would start.
  cutFrame_t marked;
  if (hover_.cut != nullptr) {
    marked = hover_;
  } else if (grab_.cut != nullptr) {
    marked = grab_;
  } else if (canStartCut()) {
    marked.handleKind = HANDLE_START;
    marked.endA = {anchor_[0], anchor_[1], lo.z};
    marked.endB = {anchor_[0], anchor_[1], hi.z};
  } else {
    return;
  }
  if (hover_.cut != nullptr && hover_.cut == grab_.cut) return;
  bool onOutline;
  if (isEndKind(marked.handleKind)) {
    // End A alone decides for an end handle, by x and y against the sides of the area; a top or
    // bottom edge is judged by its z.
    const vec3d_t& a = marked.endA;
    onOutline = std::fabs(a.x - lo.x) < kJoinTolerance || std::fabs(a.x - hi.x) < kJoinTolerance ||
                std::fabs(a.y - lo.y) < kJoinTolerance || std::fabs(a.y - hi.y) < kJoinTolerance;
  } else {
    onOutline = std::fabs(marked.endA.z - hi.z) < kJoinTolerance ||
                std::fabs(marked.endA.z - lo.z) < kJoinTolerance;
  }
  // A grabbed or previewed end is marked only while it lies on the outline; a hovered one is
  // marked anywhere.
  if (hover_.cut == nullptr && !onOutline) return;
  gl.color4fv(onOutline ? kSnapColour.data() : kHandleColour.data());
  if (scene_->isVerticalView())
    drawHandleBox(marked);
  else
    drawHandleEdges(marked);
}

// Aligns the cut with x or y by copying the nearer coordinate of the opposite end into the anchor.
// With the anchor at (50, 12) and the other end at (10, 10), y differs by 2 and x by 40, so y
// becomes 10 and the cut runs along x; a tie also takes y. Needs a grabbed cut, and treats any
// kind but HANDLE_START as the far end.
void qvBaseDragCutFunction_t::placeAlongAxis() {
  qvPeelingCut3D& cut = *grab_.cut;
  const vec3d_t other = grab_.handleKind == HANDLE_START ? cut.corner(3) : cut.corner(0);
  if (std::fabs(anchor_[1] - other.y) <= std::fabs(anchor_[0] - other.x))
    anchor_[1] = other.y;
  else
    anchor_[0] = other.x;
  std::array<vec3d_t, 3> p = cut.placementPoints();
  if (grab_.handleKind == HANDLE_START) {
    // Both start points take the anchor, which makes the start edge vertical before the fit.
    p[0].x = p[1].x = anchor_[0];
    p[0].y = p[1].y = anchor_[1];
  } else {
    p[2].x = anchor_[0];
    p[2].y = anchor_[1];
  }
  cut.setPlacementPoints(p);
  static_cast<void>(cut.fitToContainer(*container_, false));
  grab_.update();
}
