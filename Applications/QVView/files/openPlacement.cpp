/*
 * Puts freshly opened models on the table. A job is only shifted until its margin-widened box has
 * no negative corner; an STL model is scaled by the unit rule, laid flat, turned to suit the
 * table's width and centred in x. Container edits act on the selection, so scaling and turning run
 * inside a guard that selects everything for that time. An empty box is left unplaced.
 */
#include "openPlacement.h"

#include <algorithm>
#include <vector>

namespace {

constexpr double kMillimetresPerInch = 25.4;

// An empty box comes back unwidened, so callers can still test it with isEmpty(); z gets no
// margin.
box3d_t widenedBox(const qvModelsContainer& container) {
  const box3d_t& box = container.getBoundingBox();
  if (box.isEmpty()) return box;
  const double w = container.margin();
  return box3d_t::fromCorners(box.minCorner() - vec3d_t{w, w, 0}, box.maxCorner() + vec3d_t{w, w, 0});
}

// The container's editing works on the selection; these act on everything and leave the
// user's selection as it was.
class everythingSelected_t {
 public:
  explicit everythingSelected_t(qvModelsContainer& container) {
    for (qvModel3D* m : container.getModels()) remember(m);
    for (qvPeelingCut3D* c : container.getCuts()) remember(c);
  }
  ~everythingSelected_t() {
    for (qvVisEntity* e : unselected) e->deselect();
  }
  everythingSelected_t(const everythingSelected_t&) = delete;
  everythingSelected_t& operator=(const everythingSelected_t&) = delete;

 private:
  void remember(qvVisEntity* entity) {
    // Only entities switched on here are noted, so the destructor keeps what was already selected;
    // they must outlive the guard.
    if (!entity->isSelected()) {
      unselected.push_back(entity);
      entity->select();
    }
  }
  std::vector<qvVisEntity*> unselected;
};

void rotateAll(qvModelsContainer& container, const vec3d_t& axis, double degrees) {
  everythingSelected_t all(container);
  container.rotateSelected(axis, degrees, false);
}

void placeJob(qvModelsContainer& container) {
  const box3d_t widened = widenedBox(container);
  if (widened.isEmpty()) return;
  const vec3d_t m = widened.minCorner();
  if (m.x < 0) container.translate({-m.x, 0, 0});
  if (m.y < 0) container.translate({0, -m.y, 0});
  if (m.z < 0) container.translate({0, 0, -m.z});
}

void placeStl(qvModelsContainer& container, const openEnvironment_t& environment) {
  const double table = environment.tableSize.x;
  const vec3d_t xAxis{1, 0, 0}, yAxis{0, 1, 0}, zAxis{0, 0, 1};
  vec3d_t l = widenedBox(container).size();
  applyStlOpenUnits(container, environment.stlOpenUnits);
  vec3d_t m = container.getBoundingBox().size();
  // Turned unless z is already a smallest extent: 10 x 20 x 50 turns about y into 50 x 20 x 10.
  if (m.z > m.x || m.z > m.y) rotateAll(container, m.y > m.x && l.y < table ? yAxis : xAxis, 90);
  l = widenedBox(container).size();
  m = container.getBoundingBox().size();
  if (m.y > m.x && l.y < table) {
    rotateAll(container, zAxis, 90);
  } else if (l.x > table) {
    rotateAll(container, zAxis, -90);
  }
  const box3d_t widened = widenedBox(container);
  if (widened.isEmpty()) return;
  l = widened.size();
  const vec3d_t low = widened.minCorner();
  // With a table of 205, a width of 65 and a low corner at -10 the shift is 70 + 10 = 80, leaving
  // 70 free on both sides.
  container.translate({(table - l.x) / 2 - low.x, -low.y, -low.z});
}

}  // namespace

void applyStlOpenUnits(qvModelsContainer& container, int stlOpenUnits) {
  if (stlOpenUnits == 0) return;
  if (stlOpenUnits != 1) {
    const box3d_t& box = container.getBoundingBox();
    const vec3d_t p = box.isEmpty() ? vec3d_t{} : box.maxCorner();
    const double big = std::max({p.x, p.y, p.z});
    const double small = std::min({p.x, p.y, p.z});
    // An upper corner of (12, 12, 6) stays as it is, since 6 is not below 5 nor 12 below 10; (12,
    // 12, 4) is scaled.
    if (!(big <= 15.0 && (small < 5.0 || big < 10.0))) return;
  }
  everythingSelected_t all(container);
  container.scaleSelected({kMillimetresPerInch, kMillimetresPerInch, kMillimetresPerInch});
}

void placeOpenedModels(qvModelsContainer& container, bool isStl, const openEnvironment_t& environment) {
  if (isStl) {
    placeStl(container, environment);
  } else {
    placeJob(container);
  }
}
