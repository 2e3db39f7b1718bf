#pragma once
// What the 3D view does apart from its window: the OpenGL state mirror, the scene, the camera,
// the two undo stacks, the presets and the camera fit. The window delegates to it and forwards
// the GL calls; tests drive it with a recorder and no context.

#include "glInterface.h"
#include "glStateMirror.h"
#include "modelsContainer.h"
#include "undoStacks.h"
#include "viewCamera.h"
#include "viewScene.h"

#include <functional>
#include <string>

class viewCore_t {
 public:
  static inline const vec3d_t kUp{0, 0, 1};

  // The container is the document's; it must outlive the core. `gl` is where GL calls go.
  viewCore_t(const vec3d_t& tableSize, qvModelsContainer& container, qvgl::glInterface_t& gl);

  glStateMirror_t& glState() { return glState_; }
  viewScene_t& scene() { return scene_; }
  viewCamera_t& camera() { return camera_; }
  cameraUndo_t& cameraUndo() { return cameraUndo_; }
  modelUndo_t& modelUndo() { return modelUndo_; }
  qvModelsContainer& container() { return container_; }

  // Called whenever the view must be painted again (the window invalidates without erasing).
  void setRedrawHook(std::function<void()> hook) { redraw_ = std::move(hook); }
  void requestRedraw() const {
    if (redraw_) redraw_();
  }

  // Makes this view's GL interface and state mirror current for a scope, as the window makes
  // its context current around a handler.
  class current_t {
   public:
    explicit current_t(viewCore_t& core) : gl_(core.gl_), mirror_(core.glState_) {}

   private:
    qvgl::scopedCurrent gl_;
    glStateMirror_t::scopedCurrent mirror_;
  };
  current_t makeCurrent() { return current_t(*this); }

  // A new client size: the viewport, the fixed eye's look-at and the projection.
  void resize(int width, int height);
  // Applies a view preset (0 to 7) framing the table or, when they exceed the build volume,
  // the models; withUndo pushes "View Mode", otherwise the current camera record is replaced.
  void setViewPreset(int kind, bool withUndo);
  // Resets the angle and fits it to the framed box; null means the view's own camera.
  void fitCameraToScene(viewCamera_t* camera = nullptr);
  // The document has models and their box exceeds the build volume on some axis.
  bool modelsExceedBuildVolume() const;

 private:
  qvgl::glInterface_t& gl_;
  glStateMirror_t glState_;
  viewScene_t scene_;
  viewCamera_t camera_;
  cameraUndo_t cameraUndo_;
  modelUndo_t modelUndo_;
  qvModelsContainer& container_;
  std::function<void()> redraw_;
};
