/*
 * Holds its own copies of models and cuts in two lists and passes selection, validity, margins and
 * drawing on to them. Plain pointers serve as identities: lookups and removals compare addresses.
 * The box and footprint come from the models alone and are recomputed by updateBounds after models
 * are added or removed. Cuts are fitted to that box, so it has to be current first, and whether a
 * cut follows a model depends on which other models it intersects.
 */
#include "modelsContainer.h"

#include "boxEdges.h"
#include "glInterface.h"

#include <algorithm>
#include <cfloat>

namespace {

template <class Entity>
std::vector<Entity*> plainPointers(const std::vector<cloningPointer_t<Entity>>& list,
                                   bool selectedOnly) {
  std::vector<Entity*> out;
  out.reserve(list.size());
  for (const cloningPointer_t<Entity>& e : list) {
    if (e && (!selectedOnly || e->isSelected())) out.push_back(e.get());
  }
  return out;
}

bool listed(const std::vector<qvModel3D*>& models, const qvModel3D* model) {
  return std::find(models.begin(), models.end(), model) != models.end();
}

}  // namespace

// The base copy brings the state that is not listed here. cutsFirst_ is not taken over, because it
// belongs to a pick and not to the contents.
qvModelsContainer::qvModelsContainer(const qvModelsContainer& other)
    : qvVisEntity(other),
      models_(other.models_),
      cuts_(other.cuts_),
      wireframeValue_(other.wireframeValue_),
      slicingConfig_(other.slicingConfig_),
      hasOwnSlicingConfig_(other.hasOwnSlicingConfig_),
      cutsFirst_(false) {}

qvModelsContainer& qvModelsContainer::operator=(const qvModelsContainer& other) {
  if (this != &other) {
    // All cloning happens here, before this container changes, so an exception while copying
    // leaves it as it was.
    qvModelsContainer copy(other);
    qvVisEntity::operator=(copy);
    models_ = std::move(copy.models_);
    cuts_ = std::move(copy.cuts_);
    wireframeValue_ = copy.wireframeValue_;
    slicingConfig_ = copy.slicingConfig_;
    hasOwnSlicingConfig_ = copy.hasOwnSlicingConfig_;
    cutsFirst_ = false;
  }
  return *this;
}

void qvModelsContainer::select() {
  qvVisEntity::select();
  for (auto& m : models_) m->select();
  for (auto& c : cuts_) c->select();
}

void qvModelsContainer::deselect() {
  qvVisEntity::deselect();
  for (auto& m : models_) m->deselect();
  for (auto& c : cuts_) c->deselect();
}

bool qvModelsContainer::isSelected() const {
  // An empty container counts as selected, since all_of is true for an empty list.
  return std::all_of(models_.begin(), models_.end(),
                     [](const auto& m) { return m->isSelected(); }) &&
         std::all_of(cuts_.begin(), cuts_.end(), [](const auto& c) { return c->isSelected(); });
}

void qvModelsContainer::setInvalid(bool invalid) {
  qvVisEntity::setInvalid(invalid);
  for (auto& m : models_) m->setInvalid(invalid);
  for (auto& c : cuts_) c->setInvalid(invalid);
}

bool qvModelsContainer::isInvalid() const {
  // Only models count: an invalid cut leaves the container valid, and so does setInvalid(true) on
  // a container without models.
  return std::any_of(models_.begin(), models_.end(), [](const auto& m) { return m->isInvalid(); });
}

void qvModelsContainer::setMarginAll(double margin) {
  margin_ = margin;
  for (auto& m : models_) m->setMargin(margin);
}

// Takes x and y from the hull of all model footprints and z from the model boxes: models from z 0
// to 10 and from 2 to 25 give a range of 0 to 25.
void qvModelsContainer::updateBounds() {
  footprint_.clear();
  qvGeoPolygon points;
  double zLow = DBL_MAX;
  double zHigh = -DBL_MAX;
  for (const auto& m : models_) {
    for (const qvGeoFpoint2d& p : m->footprint()) points.push_back(qvGeoFpoint2d::fromXY(p.x, p.y));
    const box3d_t& box = m->getBoundingBox();
    if (box.isEmpty()) continue;
    zLow = std::fmin(zLow, box.minCorner().z);
    zHigh = std::fmax(zHigh, box.maxCorner().z);
  }
  points.convexHull(footprint_, true);
  footprint_.removeCollinear(0.001);
  // Without a footprint the start values of zLow and zHigh may still stand, so the box is made
  // empty instead of being built from them.
  if (footprint_.empty()) {
    boundingBox_.makeEmpty();
    return;
  }
  const qvGeoFrect2d r = footprint_.boundingRect();
  boundingBox_ = box3d_t::fromCorners({r.xmin, r.ymin, zLow}, {r.xmax, r.ymax, zHigh});
}

box3d_t qvModelsContainer::widenedBox(double extra) const {
  // Widening an empty box would give it an extent. Otherwise margin 2 and extra 5 move each side
  // face out by 7 and leave z alone.
  if (boundingBox_.isEmpty()) return boundingBox_;
  const double w = margin_ + extra;
  return box3d_t::fromCorners(boundingBox_.minCorner() - vec3d_t{w, w, 0},
                              boundingBox_.maxCorner() + vec3d_t{w, w, 0});
}

void qvModelsContainer::draw(const entityDrawParams& params) {
  for (auto& m : models_) {
    if (params.showWireframe && m->geometry() != nullptr &&
        m->geometry()->wireframeLines().empty()) {
      m->updateWireframe(wireframeValue_, true);
    }
    m->draw(params);
  }
  qvgl::glInterface_t& gl = qvgl::current();
  if (params.showContainerBox) {
    size_t colour = colourContainerBox;
    // Invalid is tested first, so a container both invalid and selected shows the invalid colour.
    if (isInvalid()) {
      colour = colourInvalid;
    } else if (isSelected()) {
      colour = colourSelected;
    }
    gl.disable(qvgl::LIGHTING);
    gl.color4fv(params.colours[colour]);
    const box3d_t box = widenedBox(0);
    if (!box.isEmpty()) drawBoxEdges(params.colours[colour], box.minCorner(), box.maxCorner());
  }
  if (models_.size() >= 2) drawFootprint(params);
  gl.enable(qvgl::LIGHTING);
}

std::vector<qvModel3D*> qvModelsContainer::getModels() const {
  return plainPointers(models_, false);
}
std::vector<qvPeelingCut3D*> qvModelsContainer::getCuts() const {
  return plainPointers(cuts_, false);
}
std::vector<qvModel3D*> qvModelsContainer::getSelectedModels() const {
  return plainPointers(models_, true);
}
std::vector<qvPeelingCut3D*> qvModelsContainer::getSelectedCuts() const {
  return plainPointers(cuts_, true);
}

bool qvModelsContainer::hasSelectedCuts() const {
  return std::any_of(cuts_.begin(), cuts_.end(), [](const auto& c) { return c->isSelected(); });
}

bool qvModelsContainer::contains(const qvVisEntity* entity) const {
  return std::any_of(models_.begin(), models_.end(),
                     [&](const auto& m) { return m.get() == entity; }) ||
         std::any_of(cuts_.begin(), cuts_.end(), [&](const auto& c) { return c.get() == entity; });
}

void qvModelsContainer::addModel(const qvModel3D& model) {
  models_.emplace_back(model.clone());
  updateBounds();
}

qvPeelingCut3D* qvModelsContainer::addCut(const qvPeelingCut3D& cut) {
  cuts_.emplace_back(cut.clone());
  return cuts_.back().get();
}

void qvModelsContainer::addCuts(const std::vector<qvPeelingCut3D*>& cuts) {
  for (const qvPeelingCut3D* c : cuts) {
    if (c != nullptr) addCut(*c);
  }
}

void qvModelsContainer::removeCut(const qvPeelingCut3D* cut) {
  const auto at =
      std::find_if(cuts_.begin(), cuts_.end(), [&](const auto& c) { return c.get() == cut; });
  if (at != cuts_.end()) cuts_.erase(at);
}

bool qvModelsContainer::removeCutIfDegenerate(const qvPeelingCut3D* cut) {
  if (cut == nullptr || !cut->isDegenerate()) return false;
  removeCut(cut);
  return true;
}

void qvModelsContainer::deleteSelectedCuts() {
  // No updateBounds is needed, because cuts do not enter the bounds.
  std::erase_if(cuts_, [](const auto& c) { return c->isSelected(); });
}

void qvModelsContainer::deleteSelectedModels() {
  std::erase_if(models_, [](const auto& m) { return m->isSelected(); });
  updateBounds();
}

void qvModelsContainer::clear() {
  models_.clear();
  cuts_.clear();
  updateBounds();
}

void qvModelsContainer::appendFrom(const qvModelsContainer& other) {
  for (const auto& m : other.models_) models_.push_back(m);
  for (const auto& c : other.cuts_) cuts_.push_back(c);
  // The box must cover the new models before a cut is fitted to it. Cuts already here are fitted
  // again, as the box may have grown. The result is dropped, so unlike refitCuts this removes no
  // cut.
  updateBounds();
  for (auto& c : cuts_) static_cast<void>(c->fitToContainer(*this, false));
}

void qvModelsContainer::addSelectedFrom(const qvModelsContainer& other) {
  for (const auto& m : other.models_) {
    if (m->isSelected()) models_.push_back(m);
  }
  updateBounds();
}

void qvModelsContainer::copySelectedTo(qvModelsContainer& other) const {
  for (const qvModel3D* m : getSelectedModels()) other.addModel(*m);
  for (const qvPeelingCut3D* c : getSelectedCuts()) other.addCut(*c);
}

void qvModelsContainer::cloneModels(std::vector<cloningPointer_t<qvModel3D>>& out) const {
  for (const auto& m : models_) out.push_back(m);
}

bool qvModelsContainer::cutTouchesOnly(const qvPeelingCut3D& cut,
                                       const std::vector<qvModel3D*>& models) const {
  for (const auto& m : models_) {
    // A cut across A and B fails for the list {A} and passes for {A, B}. A cut that touches
    // nothing passes as well, so cutsTouching tests for contact separately.
    if (!listed(models, m.get()) && cut.intersects(*m)) return false;
  }
  return true;
}

std::vector<qvPeelingCut3D*> qvModelsContainer::cutsTouching(
    const std::vector<qvModel3D*>& models) const {
  std::vector<qvPeelingCut3D*> out;
  for (const auto& c : cuts_) {
    const bool touches = std::any_of(models.begin(), models.end(),
                                     [&](const qvModel3D* m) { return c->intersects(*m); });
    if (touches && cutTouchesOnly(*c, models)) out.push_back(c.get());
  }
  return out;
}

void qvModelsContainer::removeCutsTouching(const std::vector<qvModel3D*>& models) {
  for (const qvPeelingCut3D* c : cutsTouching(models)) removeCut(c);
}

void qvModelsContainer::updateCutSelection(const qvModel3D* model, bool selecting) {
  // Collects the models that will be in the target state after the change. With a cut across A and
  // B and A selected, selecting B gives {A, B} and selects the cut. Deselecting A while B stays
  // selected gives {A}; B is touched but not listed, so the cut stays selected.
  std::vector<qvModel3D*> reference;
  for (const auto& m : models_) {
    if (m->isSelected() == selecting && m.get() != model) reference.push_back(m.get());
  }
  // Added by hand because its flag has not changed yet. The model must not be null, as it is
  // dereferenced below.
  reference.push_back(const_cast<qvModel3D*>(model));
  for (auto& c : cuts_) {
    if (!c->intersects(*model) || !cutTouchesOnly(*c, reference)) continue;
    if (selecting) {
      c->select();
    } else {
      c->deselect();
    }
  }
}

void qvModelsContainer::refitCuts() {
  std::erase_if(cuts_, [&](auto& c) { return !c->fitToContainer(*this, false); });
}

void qvModelsContainer::markModelsOutside(const box3d_t& volume) {
  if (models_.empty()) return;
  const vec3d_t lo = volume.minCorner();
  const vec3d_t hi = volume.maxCorner();
  // About 1.5e-8, taken off each side of the box so that rounding does not mark a model that just
  // touches a wall.
  constexpr double t = 0x1p-26;
  for (auto& m : models_) {
    box3d_t box = m->getBoundingBox();
    if (!box.isEmpty()) {
      // The margin counts sideways but not in height: with margin 2, a model starting at x 1 is
      // outside a volume that starts at x 0, one starting at x 2 is inside.
      const double w = m->margin();
      box = box3d_t::fromCorners(box.minCorner() - vec3d_t{w, w, 0},
                                 box.maxCorner() + vec3d_t{w, w, 0});
    }
    const vec3d_t a = box.minCorner() + vec3d_t{t, t, t};
    const vec3d_t b = box.maxCorner() - vec3d_t{t, t, t};
    const bool outside =
        a.x < lo.x || a.y < lo.y || a.z < lo.z || b.x > hi.x || b.y > hi.y || b.z > hi.z;
    // Set both ways, so a model moved back inside loses its mark.
    m->setInvalid(outside);
  }
}

void qvModelsContainer::rebuildWireframes(bool force) {
  for (auto& m : models_) m->updateWireframe(wireframeValue_, force);
}

std::vector<triangle3d_t> qvModelsContainer::collectWorldTriangles(int threads, const collectedPart_t& collected) const {
  std::vector<triangle3d_t> out;
  for (size_t k = 0; k < models_.size(); ++k) {
    // Stays empty without a receiver. Otherwise it adds the model index, while first counts within
    // that model: after a model of 100 triangles, the part (1, 0) starts at 100 in the result.
    qvModel3D::collectedPart_t part;
    if (collected)
      part = [&collected, k](size_t first, std::span<const triangle3d_t> triangles) { collected(k, first, triangles); };
    std::vector<triangle3d_t> world = models_[k]->getWorldTriangles(threads, part);
    // The first model's list becomes the result: a big model is not copied once more.
    if (out.empty())
      out = std::move(world);
    else
      out.insert(out.end(), world.begin(), world.end());
  }
  return out;
}

void qvModelsContainer::drawCuts(const entityDrawParams& params) {
  qvgl::glInterface_t& gl = qvgl::current();
  // Blending mixes a cut with what is already in the frame buffer, so the scene has to be drawn
  // before.
  gl.enable(qvgl::BLEND);
  gl.disable(qvgl::LIGHTING);
  for (auto& c : cuts_) c->draw(params);
  gl.disable(qvgl::BLEND);
}
