/*
 * Ties scene, camera, state mirror and undo stacks together. A preset picks the box to frame,
 * stores the transform, fits the angle and only then records the camera, so the snapshot holds the
 * fitted angle.
 */
#include "viewCore.h"

#include "toolNames.h"

viewCore_t::viewCore_t(const vec3d_t& tableSize, qvModelsContainer& container,
                       qvgl::glInterface_t& gl)
    : gl_(gl), scene_(tableSize), cameraUndo_(scene_, camera_), container_(container) {
  modelUndo_.setContainer(&container_);
}

void viewCore_t::resize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  // Must come before applyProjection, which looks up the current mirror.
  const current_t scope(*this);
  glState_.setViewport(0, 0, width, height);
  glState_.matrixMode(qvgl::MODELVIEW);
  glState_.loadIdentity();
  glState_.lookAt(camera_.eye, camera_.target, kUp);
  camera_.applyProjection();
}

// Compares sizes only: a small model lying outside the volume does not count.
bool viewCore_t::modelsExceedBuildVolume() const {
  if (container_.getModels().empty()) return false;
  const vec3d_t models = container_.getBoundingBox().size();
  const vec3d_t volume = scene_.buildVolume.size();
  return models.x > volume.x || models.y > volume.y || models.z > volume.z;
}

void viewCore_t::setViewPreset(int kind, bool withUndo) {
  const current_t scope(*this);
  const bool framingModels = modelsExceedBuildVolume();
  // Set before the fit, which reads it to choose the same box.
  camera_.framingTable = !framingModels;
  const box3d_t& box = framingModels ? container_.getBoundingBox() : scene_.slabBox;
  scene_.cameraTransform = camera_.presetTransform(kind, box);
  scene_.cameraChanged = true;
  fitCameraToScene(nullptr);
  if (withUndo)
    cameraUndo_.push(kViewModeUndoName);
  else
    cameraUndo_.replaceCurrent();
}

void viewCore_t::fitCameraToScene(viewCamera_t* camera) {
  const current_t scope(*this);
  viewCamera_t& cam = camera != nullptr ? *camera : camera_;
  glState_.matrixMode(qvgl::MODELVIEW);
  glState_.pushMatrix();
  glState_.multMatrix(scene_.cameraTransform.matrix());
  cam.angle = viewCamera_t::kInitialAngle;
  cam.projectionChanged = true;
  // projectBoxToWindow measures with the loaded matrices, so the reset angle has to be loaded
  // first.
  cam.applyProjection();
  const bool framingModels = !container_.getModels().empty() && !cam.framingTable;
  const box3d_t& box = framingModels ? container_.getBoundingBox() : scene_.slabBox;
  cam.fitFieldOfView(cam.projectBoxToWindow(box));
  glState_.popMatrix();
  // Loads the fitted angle; a camera passed in leaves its own projection loaded.
  cam.applyProjection();
  requestRedraw();
}
