#pragma once
// The base of every mouse-driven action of the 3D view (tools and cameras): the slots the view
// calls, their default behaviour, and the services the tools share (undo points, picking,
// selection).

#include "cutFrame.h"
#include "entityDrawParams.h"
#include "modelsContainer.h"
#include "mouseInput.h"
#include "undoStacks.h"
#include "viewCamera.h"
#include "viewPick.h"
#include "viewScene.h"
#include "windowRect.h"

#include <memory>
#include <string>
#include <vector>

// The drawing record the view passes to every draw operation.
using drawStyle_t = entityDrawParams;

class qvBaseMouseFunction_t {
 public:
  // Nothing passed is owned: the view and the document own them.
  qvBaseMouseFunction_t(std::wstring name, baseUndo_t* undo, viewScene_t* scene,
                        viewCamera_t* camera, qvModelsContainer* container);

  // The slots, in order. Each flag result is true when the view must redraw.
  virtual bool drag();
  virtual bool buttonDown() = 0;
  virtual bool buttonUp();
  virtual ~qvBaseMouseFunction_t() = default;
  // Calls drag while the left button has stayed down since the press.
  virtual bool mouseMove();
  virtual void drawOverlay(const drawStyle_t& style);
  virtual void activate();
  virtual void deactivate();
  // Forgets the cuts and entities the container no longer holds: undo and redo replace them,
  // and every refresh of the document erases the cuts left outside the models' box.
  virtual void releaseDeletedCuts() {}
  virtual void keyStep(int code);
  virtual bool losesPeelingCuts();
  virtual bool hasPosition();
  virtual vec3d_t position();

  // Entry points of the view.
  bool handleButtonDown();
  bool handleButtonUp();
  // A middle or right release: a temporary camera move always leaves one undo point.
  void handleButtonUpWithUndo();

  // One record on the function's stack, named after the function.
  void pushUndoPoint();
  // The best hit under the point; exclusions are cuts the cut test skips; the container
  // defaults to the function's.
  std::unique_ptr<qvHitInfo> pickAt(const point2i_t& point, int bits, double tolerance,
                                    const std::vector<const qvPeelingCut3D*>& exclusions = {},
                                    qvModelsContainer* container = nullptr);
  // The field-of-view angle × 0.125, for hover picks of cut handles and press picks.
  double pickTolerance() const;
  // A model brings the selection of the cuts touching it along first.
  void setEntitySelected(qvVisEntity* entity, bool selected);

  const std::wstring& name() const { return name_; }
  point2i_t pressPoint() const { return pressPoint_; }

 protected:
  // Clears, in the press flags, each button no longer down.
  static void dropReleasedButtons();

  std::wstring name_;
  baseUndo_t* undo_;
  viewScene_t* scene_;
  viewCamera_t* camera_;
  qvModelsContainer* container_;
  point2i_t pressPoint_;
};

// The base of the functions that change models.
class qvBaseActionFunction_t : public qvBaseMouseFunction_t {
 public:
  using qvBaseMouseFunction_t::qvBaseMouseFunction_t;
};

// An action function that hovers, grabs and drags the handles of peeling cuts.
class qvBaseDragCutFunction_t : public qvBaseActionFunction_t {
 public:
  using qvBaseActionFunction_t::qvBaseActionFunction_t;

  // Moves the grabbed handle to cursorPoint: an end through dragEndTo, an edge through
  // dragEdgeTo.
  bool drag() override;
  // Sets the scene's camera-changed flag (the rotate camera picks a new pivot); with a grab,
  // finishCutDrag and true; else beginCutDrag.
  bool buttonDown() override;
  bool buttonUp() override;
  // The hover: picks the handle or entity under the cursor; a grabbed handle follows the
  // cursor between presses.
  bool mouseMove() override;
  // Guides, the marked handle and its box or line.
  void drawOverlay(const drawStyle_t& style) override;
  // Clears grab, hover, has-position and the hovered entity.
  void activate() override;
  void releaseDeletedCuts() override;
  bool hasPosition() override;
  vec3d_t position() override;

  virtual bool alwaysShowsGuides() = 0;
  virtual void finishCutDrag() = 0;
  virtual void drawHandleEdges(const cutFrame_t& handle) = 0;
  virtual bool beginCutDrag();
  virtual void dragEdgeTo(const vec3d_t& point);
  virtual void dragEndTo(const vec3d_t& point);
  virtual vec3d_t cursorPoint() = 0;
  virtual bool canStartCut();
  // Shift is down and a cut is grabbed.
  virtual bool isParallelConstrained();
  virtual std::vector<const qvPeelingCut3D*> getDragExclusions() = 0;
  virtual bool hoversCuts();

  // Ends of other cuts joined to the frame's end (X and Y within 0.01, either order), each
  // cut's start end tried before its far end.
  static std::vector<cutFrame_t> findJoinedEnds(const cutFrame_t& end,
                                                const std::vector<qvPeelingCut3D*>& cuts);
  // The cut area: the container's box grown in X and Y by its margin.
  box3d_t cutArea() const;

  const cutFrame_t& grab() const { return grab_; }
  const cutFrame_t& hover() const { return hover_; }
  qvVisEntity* hoveredEntity() const { return hoveredEntity_; }

  static constexpr rgbaColor_t kSnapColour{0.75f, 0.0f, 1.0f, 0.0f};
  static constexpr rgbaColor_t kHandleColour{1.0f, 0.0f, 0.0f, 0.0f};

 protected:
  // The dragged end's new points: the other end moved by point - grab reference.
  void endTargets(const cutFrame_t& frame, const vec3d_t& point, vec3d_t& bottom,
                  vec3d_t& top) const;
  // The frame's end to the new points, heights kept, refitted; undone when an end leans or the
  // other end moved. True when the step stands.
  bool moveEndTo(cutFrame_t& frame, const vec3d_t& bottom, const vec3d_t& top);
  // Shift on an end: the end keeps to the line through the other end along X or Y.
  void placeAlongAxis();
  // Width 5, lifted to angle × 0.05 when both ends lie lower.
  void drawHandleLine(const cutFrame_t& handle) const;
  // The marked record's solid box in a top or bottom view.
  void drawHandleBox(const cutFrame_t& handle) const;

  cutFrame_t grab_;
  cutFrame_t hover_;
  double dragPlane_[4] = {0, 0, 0, 0};  // a x + b y + c z + d = 0
  vec3d_t hoverHitPoint_;
  double anchor_[2] = {0, 0};
  uint8_t hasPosition_ = 0;
  vec3d_t position_;
  qvVisEntity* hoveredEntity_ = nullptr;
};

// The rubber band of a selection by area: from a table point to the cursor at the top of the
// container's box.
struct selectionBand_t {
  static constexpr rgbaColor_t kColour{0.8f, 1.0f, 0.8f, 1.0f};

  vec3d_t start;
  vec3d_t current;
  uint8_t active = 0;
  std::vector<qvModel3D*> modelsAtStart;
  std::vector<qvPeelingCut3D*> cutsAtStart;

  // Selects what the rectangle covers; with replace nothing else stays selected, without it
  // what was selected when the band began stays.
  void update(qvModelsContainer& container, const vec3d_t& point, bool replace);
  void draw() const;
};

// The union of the models' boxes, each grown in X and Y by its own margin; empty for none.
box3d_t selectionBoxOf(const std::vector<qvModel3D*>& models);

// Adds selection with the mouse and group editing of cut handles.
class qvBaseResizeCutFunction_t : public qvBaseDragCutFunction_t {
 public:
  using qvBaseDragCutFunction_t::qvBaseDragCutFunction_t;

  // The selection press, then the grab or the drop of a handle.
  bool buttonDown() override;
  // The click selection; one undo point per drag that changed models.
  bool buttonUp() override;
  // The hover, then the start and the end of the rubber band.
  bool mouseMove() override;
  // The band while it is active, else the handle drag.
  bool drag() override;
  void drawOverlay(const drawStyle_t& style) override;
  void activate() override;
  void releaseDeletedCuts() override;

  bool alwaysShowsGuides() override;
  void finishCutDrag() override;
  void drawHandleEdges(const cutFrame_t& handle) override;
  bool beginCutDrag() override;
  void dragEdgeTo(const vec3d_t& point) override;
  void dragEndTo(const vec3d_t& point) override;
  vec3d_t cursorPoint() override;
  // Shift, a grab and exactly one end moving.
  bool isParallelConstrained() override;
  std::vector<const qvPeelingCut3D*> getDragExclusions() override;
  // Every cut of the same-height group takes the snap target's edge height.
  virtual void applyEdgeToGroup();
  // True when a press on an already selected entity must still clear the other selections.
  virtual bool clickReplacesSelection();

  // Where the cursor ray meets the plane, clamped into the cut area and the box's Z range.
  vec3d_t cursorOnPlane(const double plane[4]);
  // The cut is replaced by two selected cuts meeting at the cursor's point on the edge; the
  // meeting point is then dragged.
  void splitCutAt(const cutFrame_t& edge);

  const std::vector<cutFrame_t>& joinedFrames() const { return joinedFrames_; }
  const std::vector<qvPeelingCut3D*>& sameHeightGroup() const { return sameHeightGroup_; }
  const selectionBand_t& band() const { return band_; }

 protected:
  // The selected cuts whose same edge lies at the hovered edge's height within 0.01.
  void collectSameHeight();
  // The cuts touching the group (or the grabbed cut) and not in it.
  void collectTouchingCuts();
  void applyEdgeHeights(const vec3d_t& point);
  bool isVerticalView() const { return scene_->isVerticalView(); }

  std::vector<cutFrame_t> joinedFrames_;
  std::vector<qvPeelingCut3D*> snapCandidates_;
  std::vector<qvPeelingCut3D*> sameHeightGroup_;
  selectionBand_t band_;
  bool moved_ = false;
  bool changed_ = false;
  bool dragStarted_ = false;
  bool pressedOnGrab_ = false;

 private:
  // Steps 1-6 of the press; true when the selection changed.
  bool selectionPress();
  void beginSelectionDrag();
  void clickSelect();
};

// The cameras' base: their shared release pushes one undo point named after the camera.
class qvBaseCameraMouseFunction_t : public qvBaseMouseFunction_t {
 public:
  using qvBaseMouseFunction_t::qvBaseMouseFunction_t;
  bool buttonUp() override;
};
