// Moving, scaling, turning and mirroring the selection of a container, and picking in it.

#include "modelsContainer.h"

#include <algorithm>
#include <cmath>

namespace {

vec3d_t centreOf(const box3d_t& box) { return box.sum / 2; }

vec3d_t perAxis(const vec3d_t& a, const vec3d_t& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

std::vector<const qvVisEntity*> asEntities(const std::vector<qvModel3D*>& models) {
  return {models.begin(), models.end()};
}

}  // namespace

// Models and cuts each go by their own selection, so a selected model leaves an unselected cut
// behind unless all is set. The bounds are updated between the two loops because each moved cut is
// then fitted to this container.
void qvModelsContainer::moveModels(const vec3d_t& offset, bool all) {
  for (auto& m : models_) {
    if (all || m->isSelected()) m->translate(offset);
  }
  updateBounds();
  for (auto& c : cuts_) {
    if (!all && !c->isSelected()) continue;
    c->translate(offset);
    static_cast<void>(c->fitToContainer(*this, true));
  }
}

// Empty boxes are skipped, since their corners would distort the union; with no other box the
// result stays empty.
box3d_t qvModelsContainer::boundsOf(const std::vector<const qvVisEntity*>& entities) {
  box3d_t out;
  for (const qvVisEntity* e : entities) {
    const box3d_t& box = e->getBoundingBox();
    if (box.isEmpty()) continue;
    if (out.isEmpty()) {
      out = box;
      continue;
    }
    const vec3d_t a = out.minCorner(), b = box.minCorner();
    const vec3d_t c = out.maxCorner(), d = box.maxCorner();
    // Minimum and maximum from the sum and the distance: for 2 and 5, (7 - 3) / 2 = 2 and (7 + 3)
    // / 2 = 5.
    auto low = [](double x, double y) { return (x + y - std::fabs(x - y)) / 2; };
    auto high = [](double x, double y) { return (x + y + std::fabs(x - y)) / 2; };
    out = box3d_t::fromCorners({low(a.x, b.x), low(a.y, b.y), low(a.z, b.z)},
                               {high(c.x, d.x), high(c.y, d.y), high(c.z, d.z)});
  }
  return out;
}

bool qvModelsContainer::isScaleAllowed(const vec3d_t& s) const {
  for (const qvModel3D* m : getSelectedModels()) {
    const vec3d_t grown = perAxis(m->getBoundingBox().size(), s);
    const double factor[3] = {s.x, s.y, s.z};
    const double size[3] = {grown.x, grown.y, grown.z};
    // An axis is refused only when its factor pushes further past a limit: a model already too
    // large may still shrink, and a factor of exactly 1 passes at any size. Only selected models
    // are checked, not cuts, and an empty selection is allowed.
    for (int k = 0; k < 3; ++k) {
      if (factor[k] > 1.0 && size[k] > kLargestModelSize) return false;
      if (factor[k] < 1.0 && size[k] < kSmallestModelSize) return false;
    }
  }
  return true;
}

// The selection grows about its common centre, which is taken before anything moves. Each model is
// first shifted by its offset from that centre times (s - 1), then scaled: with s = 2 an offset of
// 10 adds a shift of 10 and becomes 20.
void qvModelsContainer::scaleSelected(const vec3d_t& s) {
  const std::vector<qvModel3D*> models = getSelectedModels();
  const box3d_t all = boundsOf(asEntities(models));
  const vec3d_t c = centreOf(all);
  const vec3d_t spread = s - vec3d_t{1, 1, 1};
  for (qvModel3D* m : models) {
    m->translate(perAxis(centreOf(m->getBoundingBox()) - c, spread));
    m->scale(s);
  }
  // Cuts of no selected model have no centre to be scaled about: they stay.
  if (!models.empty()) {
    for (qvPeelingCut3D* cut : getSelectedCuts()) {
      cut->translate(perAxis(centreOf(cut->getBoundingBox()) - c, spread));
      cut->scaleAboutCentre(s);
    }
  }
  placeOnTable();
}

// Turned separately, each model takes the cuts grouped with it around its own centre; otherwise
// all selected models and cuts share one centre. The centre is read before the first rotation,
// because turning a model changes its bounding box.
void qvModelsContainer::rotateSelected(const vec3d_t& axis, double degrees, bool separately) {
  if (separately) {
    std::vector<qvPeelingCut3D*> loose;
    const std::vector<modelGroup_t> groups = groupSelected(loose);
    // Cuts that meet no selected model have no centre to turn about. Deselecting them also keeps
    // placeOnTable, which gathers the selected cuts anew, from shifting them with the models.
    for (qvPeelingCut3D* cut : loose) cut->deselect();
    for (const modelGroup_t& g : groups) {
      const vec3d_t centre = centreOf(g.model->getBoundingBox());
      g.model->rotate(axis, degrees, centre);
      for (qvPeelingCut3D* cut : g.cuts) cut->rotate(axis, degrees, false, centre);
    }
  } else {
    const std::vector<qvModel3D*> models = getSelectedModels();
    if (!models.empty()) {
      const vec3d_t centre = centreOf(boundsOf(asEntities(models)));
      for (qvModel3D* m : models) m->rotate(axis, degrees, centre);
      for (qvPeelingCut3D* cut : getSelectedCuts()) cut->rotate(axis, degrees, false, centre);
    }
  }
  placeOnTable();
}

void qvModelsContainer::mirrorSelected() {
  const std::vector<qvModel3D*> models = getSelectedModels();
  if (!models.empty()) {
    const vec3d_t c = centreOf(boundsOf(asEntities(models)));
    for (qvPeelingCut3D* cut : getSelectedCuts()) cut->mirrorX(c.x);
    for (qvModel3D* m : models) {
      // The offset must be read before the model changes. With the common centre at x = 10 and a
      // model centred at 4, d is 6 and the shift 12, which puts it at 16 as long as mirror() keeps
      // its centre.
      const double d = c.x - centreOf(m->getBoundingBox()).x;
      m->mirror();
      m->translate({2 * d, 0, 0});
    }
  }
  updateBounds();
}

std::vector<modelGroup_t> qvModelsContainer::groupSelected(
    std::vector<qvPeelingCut3D*>& loose) const {
  std::vector<qvPeelingCut3D*> remaining = getSelectedCuts();
  std::vector<modelGroup_t> groups;
  for (qvModel3D* m : getSelectedModels()) {
    modelGroup_t g{m, {}};
    // A cut goes to the first selected model that it intersects and leaves the list, so no two
    // groups share one and a shift per group moves it once. The predicate may collect as it goes
    // because erase_if calls it exactly once per element. Models without cuts still get a group.
    std::erase_if(remaining, [&](qvPeelingCut3D* cut) {
      if (!m->intersects(*cut)) return false;
      g.cuts.push_back(cut);
      return true;
    });
    groups.push_back(std::move(g));
  }
  loose = std::move(remaining);
  return groups;
}

// Brings the underside of each selected model to z = 0, with its cuts moved by the same amount.
// The groups are formed first, while models and cuts still lie as they were to each other.
void qvModelsContainer::placeOnTable() {
  std::vector<qvPeelingCut3D*> loose;
  const std::vector<modelGroup_t> groups = groupSelected(loose);
  double largest = 0;
  for (const modelGroup_t& g : groups) {
    const box3d_t& box = g.model->getBoundingBox();
    if (box.isEmpty()) continue;
    const double dz = -box.minCorner().z;
    if (dz == 0) continue;
    g.model->translate({0, 0, dz});
    for (qvPeelingCut3D* cut : g.cuts) cut->translate({0, 0, dz});
    // Keeps the shift of largest size together with its sign: after 2 and -5 the loose cuts move
    // by -5. If no model moved, it stays 0 and so do they.
    if (std::fabs(dz) > std::fabs(largest)) largest = dz;
  }
  for (qvPeelingCut3D* cut : loose) cut->translate({0, 0, largest});
  updateBounds();
  refitCuts();
}

// Works on the whole line through w0 and w1, without limiting the crossing to the stretch between
// them. A line through the box normally gives two hits, where it enters and where it leaves; the
// choice is left to the caller.
void qvModelsContainer::pickFacesOfBox(const vec3d_t& w0, const vec3d_t& w1, int flags,
                                       std::vector<std::unique_ptr<qvHitInfo>>& hits) {
  const box3d_t box = widenedBox((flags & pickGrownBoxFaces) != 0 ? kBoxFaceGrowth : 0);
  if (box.isEmpty()) return;
  const ray3d_t ray = ray3d_t::throughPoints(w0, w1);
  const vec3d_t d = w1 - w0;
  const vec3d_t lo = box.minCorner();
  const vec3d_t hi = box.maxCorner();
  struct face_t {
    int number;
    int axis;
    double at;
  };
  const face_t faces[6] = {{1, 2, lo.z}, {2, 2, hi.z}, {3, 0, hi.x},
                           {4, 0, lo.x}, {5, 1, hi.y}, {6, 1, lo.y}};
  // Lets a line along an edge count for both faces that meet there, in spite of rounding.
  constexpr double slack = 0x1p-26;
  for (const face_t& f : faces) {
    plane3d_t plane{f.axis == 0 ? 1.0 : 0.0, f.axis == 1 ? 1.0 : 0.0, f.axis == 2 ? 1.0 : 0.0,
                    -f.at};
    const vec3d_t o = ray.origin();
    const vec3d_t dir = ray.dir();
    const double e = plane.distance(o);
    const double g = plane.a * dir.x + plane.b * dir.y + plane.c * dir.z;
    // A line parallel to the face, or so nearly that it would cross beyond 2^52 steps, is judged
    // by its origin instead. This also covers a line lying in the plane, where e and g are both 0
    // and the quotient would be undefined.
    const vec3d_t h = std::fabs(g) > std::fabs(e) * 0x1p-52 ? o + dir * (-e / g) : o;
    const vec2d_t p = h.dropAxis(f.axis);
    const vec2d_t faceLo = lo.dropAxis(f.axis);
    const vec2d_t faceHi = hi.dropAxis(f.axis);
    if (p.x < faceLo.x - slack || p.x > faceHi.x + slack || p.y < faceLo.y - slack ||
        p.y > faceHi.y + slack) {
      continue;
    }
    auto hit = std::make_unique<qvBoundingBoxHitInfo>();
    hit->kind = (flags & pickGrownBoxFaces) != 0 ? pickGrownBoxFaces : pickBoxFaces;
    hit->entity = this;
    hit->face = f.number;
    hit->point = h;
    hit->rayParameter = parameterAlong(w0, d, h);
    hits.push_back(std::move(hit));
  }
}

std::unique_ptr<qvHitInfo> qvModelsContainer::pick(
    const vec3d_t& p0, const vec3d_t& p1, const transform3d_t& toWorld, int flags, double cutValue,
    const std::vector<const qvPeelingCut3D*>& excluded) {
  std::vector<std::unique_ptr<qvHitInfo>> hits;
  const matrix4d_t& world = toWorld.matrix();
  const vec3d_t w0 = world.transformPoint(p0);
  const vec3d_t w1 = world.transformPoint(p1);
  if ((flags & (pickBoxFaces | pickTriangles | pickGrownBoxFaces)) != 0) {
    pickFacesOfBox(w0, w1, flags, hits);
    // A segment that misses the box misses everything in it.
    if (hits.empty()) return nullptr;
    // When only triangles were asked for, the box hits served as a quick rejection and must not
    // compete with the model hits.
    if ((flags & (pickBoxFaces | pickGrownBoxFaces)) == 0) hits.clear();
  }

  const double* view = toWorld.inverse().column(2);
  // The comparison is exact, so the slightest tilt of the view turns the preference for cuts off.
  const bool axisView = view[0] == 0 && std::fabs(view[1]) == 1 && view[2] == 0;
  bool stopBeforeModels = false;
  if ((flags & pickCuts) != 0) {
    const ray3d_t ray = ray3d_t::throughPoints(w0, w1);
    // Every excluded cut is skipped, but only the first in the list is handed on to the cuts being
    // tested.
    const qvPeelingCut3D* other = excluded.empty() ? nullptr : excluded.front();
    for (const auto& cut : cuts_) {
      if (std::find(excluded.begin(), excluded.end(), cut.get()) != excluded.end()) continue;
      std::unique_ptr<qvHitInfo> hit = cut->pick(w0, w1, ray, boundingBox_, cutValue, flags, other);
      if (!hit) continue;
      hit->kind = pickCuts;
      const auto& cutHit = static_cast<const qvPeelingCutHitInfo&>(*hit);
      // A priority hit keeps the models from being tested at all, however near they are; the
      // remaining cuts still get their turn.
      if ((axisView || cutsFirst_) && cutHit.carriesPriority()) stopBeforeModels = true;
      hits.push_back(std::move(hit));
    }
  }

  if ((flags & (pickTriangles | pickEdgeLoops)) != 0 && !stopBeforeModels) {
    for (const auto& m : models_) {
      matrix4d_t toModel;
      // Leads from the caller's coordinates through the world into the model's own. That is why
      // the untransformed p0 and p1 go in below: w0 and w1 would have the world transform applied
      // twice.
      matrix4d_t::multiply(toModel, world, m->placement().inverse());
      std::unique_ptr<qvHitInfo> hit =
          m->pick(toModel.transformPoint(p0), toModel.transformPoint(p1), flags);
      if (hit) hits.push_back(std::move(hit));
    }
  }
  return firstHit(hits);
}
