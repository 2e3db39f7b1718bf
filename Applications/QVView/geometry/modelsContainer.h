#pragma once
// Everything a document places on the table: its models, its peeling cuts, their slicing
// configuration and the wireframe value; edited and picked as one entity.

#include "box3d.h"
#include "matrix4d.h"
#include "model3d.h"
#include "modelPointers.h"
#include "peelingCut.h"
#include "slicingConfig.h"
#include "visEntity.h"

#include <functional>
#include <memory>
#include <span>
#include <vector>

// A selected model with the selected cuts that belong to it.
struct modelGroup_t {
  qvModel3D* model = nullptr;
  std::vector<qvPeelingCut3D*> cuts;
};

class qvModelsContainer : public qvVisEntity {
 public:
  static constexpr double kDefaultWireframeValue = 0.99;
  static constexpr double kSmallestModelSize = 0.2;
  static constexpr double kLargestModelSize = 1000.0;
  // How far the grown box faces reach beyond the margin.
  static constexpr double kBoxFaceGrowth = 5.0;

  qvModelsContainer() : qvVisEntity(0.0) {}
  // Copies every model and cut; cutsFirst starts false in a copy.
  qvModelsContainer(const qvModelsContainer& other);
  qvModelsContainer& operator=(const qvModelsContainer& other);
  ~qvModelsContainer() override = default;

  // Selecting the container selects everything in it; it is selected when everything is.
  void select() override;
  void deselect() override;
  bool isSelected() const override;
  // Passed on to models and cuts; the container is invalid when any model is.
  void setInvalid(bool invalid) override;
  bool isInvalid() const override;
  // Box and footprint around the models' own bounds.
  void updateBounds() override;
  void translate(const vec3d_t& offset) override { moveModels(offset, true); }
  // Every model, then the box and, with two models or more, the footprint.
  void draw(const entityDrawParams& params) override;
  // The margin of the container and of every model.
  virtual void setMarginAll(double margin);

  double wireframeValue() const { return wireframeValue_; }
  void setWireframeValue(double value) { wireframeValue_ = value; }
  const qvSlicingConfig_t& slicingConfig() const { return slicingConfig_; }
  qvSlicingConfig_t& slicingConfig() { return slicingConfig_; }
  // Set by a job-file reader when the file brought its own configuration.
  bool hasOwnSlicingConfig() const { return hasOwnSlicingConfig_; }
  void setHasOwnSlicingConfig(bool own) { hasOwnSlicingConfig_ = own; }
  // Set by the view before it picks: cuts hit in front of the models hide them.
  bool cutsFirst() const { return cutsFirst_; }
  void setCutsFirst(bool first) { cutsFirst_ = first; }

  // Plain pointers in list order, good until the next removal.
  std::vector<qvModel3D*> getModels() const;
  std::vector<qvModel3D*> listModels() const { return getModels(); }
  std::vector<qvPeelingCut3D*> getCuts() const;
  std::vector<qvPeelingCut3D*> listCuts() const { return getCuts(); }
  std::vector<qvModel3D*> getSelectedModels() const;
  std::vector<qvPeelingCut3D*> getSelectedCuts() const;
  bool hasSelectedCuts() const;
  bool contains(const qvVisEntity* entity) const;

  // Adding stores a copy: the caller keeps the object it passed.
  void addModel(const qvModel3D& model);
  qvPeelingCut3D* addCut(const qvPeelingCut3D& cut);
  void addCuts(const std::vector<qvPeelingCut3D*>& cuts);
  void removeCut(const qvPeelingCut3D* cut);
  // A cut without width goes; true when it went.
  bool removeCutIfDegenerate(const qvPeelingCut3D* cut);
  void deleteSelectedCuts();
  void deleteSelectedModels();
  void clear();

  // Copies of all the other's models and cuts; then every cut is fitted to the new box.
  void appendFrom(const qvModelsContainer& other);
  void addSelectedFrom(const qvModelsContainer& other);
  void copySelectedTo(qvModelsContainer& other) const;
  void cloneModels(std::vector<cloningPointer_t<qvModel3D>>& out) const;

  // The cut touches no model of this container outside the list.
  bool cutTouchesOnly(const qvPeelingCut3D& cut, const std::vector<qvModel3D*>& models) const;
  // The cuts that touch some model of the list and no model outside it.
  std::vector<qvPeelingCut3D*> cutsTouching(const std::vector<qvModel3D*>& models) const;
  void removeCutsTouching(const std::vector<qvModel3D*>& models);
  // Before the model's selection changes: a cut is selected with the last model it touches, and
  // deselected only when no model it touches stays selected.
  void updateCutSelection(const qvModel3D* model, bool selecting);
  // Clips every cut to the box; a cut left with nothing is deleted.
  void refitCuts();
  // Marks the models that reach outside the build volume (touching its walls is inside).
  void markModelsOutside(const box3d_t& volume);
  void rebuildWireframes(bool force);

  // Every model's triangles in world coordinates, model after model; large models on up to
  // `threads` threads. Each part of them goes to `collected` on the thread that made it, with
  // the model's index and where the part starts in the model.
  using collectedPart_t = std::function<void(size_t model, size_t first, std::span<const triangle3d_t> part)>;
  std::vector<triangle3d_t> collectWorldTriangles(int threads = 1, const collectedPart_t& collected = {}) const;
  // The cuts, blended over the scene.
  void drawCuts(const entityDrawParams& params);

  // Editing of the selection (every model and cut with all), keeping boxes up to date.
  void moveModels(const vec3d_t& offset, bool all);
  static box3d_t boundsOf(const std::vector<const qvVisEntity*>& entities);
  // No selected model would grow past 1000 or shrink below 0.2 on an axis it is scaled on.
  bool isScaleAllowed(const vec3d_t& factors) const;
  // About the selection's centre; the selection then lands on the table.
  void scaleSelected(const vec3d_t& factors);
  // Together about the selection's centre, or each model with its cuts about its own centre
  // (the selected cuts of no selected model are then deselected).
  void rotateSelected(const vec3d_t& axis, double degrees, bool separately);
  // A reflection in x about the selection's centre.
  void mirrorSelected();
  // Every selected model down onto z = 0 with its cuts; loose selected cuts follow the largest
  // move.
  void placeOnTable();
  std::vector<modelGroup_t> groupSelected(std::vector<qvPeelingCut3D*>& loose) const;

  // The nearest of the box faces, cuts and model hits along the segment p0-p1, taken to world
  // coordinates by toWorld; model hits are in the model's own coordinates.
  std::unique_ptr<qvHitInfo> pick(const vec3d_t& p0, const vec3d_t& p1,
                                  const transform3d_t& toWorld, int flags, double cutValue,
                                  const std::vector<const qvPeelingCut3D*>& excluded = {});

 private:
  // The box widened by the margin in x and y.
  box3d_t widenedBox(double extra) const;
  void pickFacesOfBox(const vec3d_t& w0, const vec3d_t& w1, int flags,
                      std::vector<std::unique_ptr<qvHitInfo>>& hits);

  std::vector<cloningPointer_t<qvModel3D>> models_;
  std::vector<cloningPointer_t<qvPeelingCut3D>> cuts_;
  double wireframeValue_ = kDefaultWireframeValue;
  qvSlicingConfig_t slicingConfig_;
  bool hasOwnSlicingConfig_ = false;
  bool cutsFirst_ = false;
};
