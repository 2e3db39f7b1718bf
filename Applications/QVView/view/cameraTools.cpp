/*
 * Turns, pans and zooms the view by multiplying small transforms onto the scene's camera
 * transform; zooming changes the camera's angle as well. Each drag step works from the last cursor
 * position to the present one. Pan and zoom set cameraChanged, which makes the next press of the
 * rotation pick a new pivot, while a rotation clears it.
 */
#include "cameraTools.h"

#include "geometryConstants.h"
#include "glStateMirror.h"
#include "quaternion.h"
#include "toolNames.h"

#include <cmath>

namespace {

constexpr double kZeroTest = 0x1p-52;

// The scene's camera transform M becomes T × M: T acts on the points M gives.
void applyAfterCamera(viewScene_t& scene, const transform3d_t& t) {
  scene.cameraTransform.multiply(scene.cameraTransform, t);
  scene.cameraChanged = true;
}

}  // namespace

vec3d_t screenToNear(const viewCamera_t& camera, const point2i_t& point) {
  const glStateMirror_t& gl = glStateMirror_t::current();
  const double w = gl.viewportWidth(), h = gl.viewportHeight();
  // The angle is the full view height in degrees, so this takes half of it in radians, and a is
  // half the near plane's height.
  const double a = viewCamera_t::kNear * std::tan(camera.angle * piConstant / 360);
  return camera.rightAxis * ((point.x - w / 2) * 2 * a / h) +
         camera.upAxis * ((point.y - h / 2) * 2 * a / h);
}

transform3d_t panTransform(const viewCamera_t& camera, const viewScene_t& scene,
                           const point2i_t& from, const point2i_t& to) {
  const vec3d_t toNear = camera.viewDirection * viewCamera_t::kNear;
  vec3d_t p1 = toNear + screenToNear(camera, from);
  vec3d_t p2 = toNear + screenToNear(camera, to);
  const matrix4d_t& m = scene.cameraTransform.matrix();
  const vec3d_t centre = scene.slabBox.sum / 2;
  const vec3d_t up = m.transformPoint(centre + vec3d_t{0, 0, 1}) - m.transformPoint(centre);
  vec3d_t across;
  up.crossProduct(camera.viewDirection, across);
  // Looking level or straight along the table's z direction, the view slides in the near plane;
  // otherwise it turns about the eye until the ray through from meets the ray through to.
  if (std::fabs(up.dot(camera.viewDirection)) >= kZeroTest && across.lengthSquared() >= kZeroTest) {
    p1.normalize();
    p2.normalize();
    vec3d_t axis;
    p1.crossProduct(p2, axis);
    const double sine = std::sqrt(axis.lengthSquared());
    if (sine == 0) return transform3d_t();
    const double angle = std::asin(std::fmin(sine, 1.0));
    // The cross product is as long as the sine; this makes it as long as the angle, so 0.5 becomes
    // 0.524.
    axis = axis * (angle / sine);
    matrix4d_t t = transform3d_t::translation(-camera.eye).matrix();
    matrix4d_t::multiply(t, t, transform3d_t::rotation(axis).matrix());
    matrix4d_t::multiply(t, t, transform3d_t::translation(camera.eye).matrix());
    return transform3d_t(t);
  }
  return transform3d_t::translation(p2 - p1);
}

// Near the centre the height is that of a sphere, further out that of a hyperbola, which keeps the
// root's argument positive. They meet at d = r2 / 2, where both give 0.707 for a radius of 1.
double qvRotateCamera_t::sphereZ(double x, double y) {
  const double d = x * x + y * y;
  const double r2 = kRadius * kRadius;
  if (d >= r2 / 2) return r2 / (2 * std::sqrt(d));
  return std::sqrt(r2 - d);
}

void qvRotateCamera_t::rotateAboutPivot(double ax, double ay, double bx, double by) {
  vec3d_t a{ax, ay, sphereZ(ax, ay)};
  vec3d_t b{bx, by, sphereZ(bx, by)};
  if ((theMouseInput.flags & MF_CTRL) != 0) {
    // In window axes the turn is about the window's y, which the camera transform's output
    // takes as the viewing direction: the picture rolls.
    a.y = 0;
    b.y = 0;
  } else {
    // Window depth goes to -y and window height to z: the ball's centre point (0, 0, r) becomes
    // (0, -r, 0), facing the viewer.
    a = {a.x, -a.z, a.y};
    b = {b.x, -b.z, b.y};
  }
  const transform3d_t r = arcballRotation(a, b, radius_).toTransform();
  matrix4d_t t = transform3d_t::translation(-pivot_).matrix();
  matrix4d_t::multiply(t, t, r.matrix());
  matrix4d_t::multiply(t, t, transform3d_t::translation(pivot_).matrix());
  scene_->cameraTransform.multiply(scene_->cameraTransform, transform3d_t(t));
  // A rotation keeps its own pivot.
  scene_->cameraChanged = false;
  if (camera_->perspective == 0) {
    camera_->perspective = 1;
    camera_->angle /= 2;
    camera_->projectionChanged = true;
  }
}

vec3d_t qvRotateCamera_t::tableCentreSeen() const {
  return scene_->cameraTransform.matrix().transformPoint(scene_->slabBox.sum / 2);
}

void qvRotateCamera_t::choosePivot() {
  const point2i_t cursor{theMouseInput.x, theMouseInput.y};
  vec3d_t point;
  if (std::unique_ptr<qvHitInfo> hit = pickAt(cursor, PICK_CUT | PICK_SURFACE, kExactPick)) {
    const qvModel3D* model = hit->asModel();
    // A model's hit is in its own coordinates and needs its placement; other hits are used as they
    // are.
    point = model != nullptr ? model->placement().matrix().transformPoint(hit->point) : hit->point;
  } else {
    const std::unique_ptr<qvHitInfo> table = pickAt(cursor, PICK_TABLE, kExactPick);
    const vec3d_t c = scene_->slabBox.sum / 2;
    point = {c.x, c.y, 0};
    if (table && table->point.x >= 0 && table->point.x <= kPivotTableLimit &&
        table->point.y >= 0 && table->point.y <= kPivotTableLimit)
      point = table->point;
  }
  // Turns act after the camera transform, so the pivot is kept as that transform gives it.
  pivot_ = scene_->cameraTransform.matrix().transformPoint(point);
  pivotValid_ = 1;
}

bool qvRotateCamera_t::buttonDown() {
  const glStateMirror_t& gl = glStateMirror_t::current();
  viewportWidth_ = gl.viewportWidth();
  viewportHeight_ = gl.viewportHeight();
  const double w = viewportWidth_, h = viewportHeight_;
  lastX_ = (2 * theMouseInput.x - w) / w;
  lastY_ = (2 * theMouseInput.y - h) / h;
  const bool projectionChanged = camera_->projectionChanged;
  camera_->projectionChanged = false;
  if (projectionChanged || scene_->cameraChanged || pivotValid_ == 0) choosePivot();
  return false;
}

bool qvRotateCamera_t::drag() {
  const double w = viewportWidth_, h = viewportHeight_;
  const double nx = (2 * theMouseInput.x - w) / w;
  const double ny = (2 * theMouseInput.y - h) / h;
  // Each step starts from the ball's centre, so the turn does not depend on where the cursor is:
  // 40 pixels in a window 800 wide give 0.2.
  rotateAboutPivot(0, 0, 2 * (nx - lastX_), 2 * (ny - lastY_));
  lastX_ = nx;
  lastY_ = ny;
  return true;
}

bool qvRotateCamera_t::mouseMove() {
  dropReleasedButtons();
  return (theMouseInput.pressFlags & (MF_LEFT | MF_MIDDLE)) != 0 ? drag() : false;
}

void qvRotateCamera_t::keyStep(int code) {
  static constexpr double kSteps[5][2] = {{0, 0}, {-0.1, 0}, {0.1, 0}, {0, 0.1}, {0, -0.1}};
  if (code < 1 || code > 4) return;
  // The pivot is not marked valid, so the next key step takes the table's centre afresh and the
  // next press still picks its own.
  if (pivotValid_ == 0) pivot_ = tableCentreSeen();
  rotateAboutPivot(0, 0, kSteps[code][0], kSteps[code][1]);
  pushUndoPoint();
}

void qvRotateCamera_t::forgetPivot() { pivotValid_ = 0; }

bool qvPanCamera_t::buttonDown() {
  lastPoint_ = pressPoint_;
  return false;
}

bool qvPanCamera_t::drag() {
  const point2i_t cursor{theMouseInput.x, theMouseInput.y};
  applyAfterCamera(*scene_, panTransform(*camera_, *scene_, lastPoint_, cursor));
  lastPoint_ = cursor;
  return true;
}

bool qvPanCamera_t::mouseMove() {
  dropReleasedButtons();
  return (theMouseInput.pressFlags & (MF_LEFT | MF_RIGHT)) != 0 ? drag() : false;
}

qvZoomCamera_t::qvZoomCamera_t(std::wstring name, baseUndo_t* undo, viewScene_t* scene,
                               viewCamera_t* camera, qvModelsContainer* container, double step)
    : qvBaseCameraMouseFunction_t(std::move(name), undo, scene, camera, container), step_(step) {}

void qvZoomCamera_t::zoomBy(int16_t amount, const point2i_t& point) {
  // A positive amount widens the angle: one equal to step_ multiplies it by about 1.105.
  double newAngle = camera_->angle / std::exp(-0.1 * amount / step_);
  if (newAngle > kLargestAngle) newAngle = kLargestAngle;
  const glStateMirror_t& gl = glStateMirror_t::current();
  const int* vp = gl.viewport();
  const point2i_t c{vp[0] + vp[2] / 2, vp[1] + vp[3] / 2};
  const double before = std::tan(camera_->angle * piConstant / 360);
  if (before == 0) return;
  const double m = std::tan(newAngle * piConstant / 360) / before;
  // A target beyond the int range stops at its end instead of overflowing.
  const point2i_t target{truncateToInt(c.x + (point.x - c.x) * m),
                         truncateToInt(c.y + (point.y - c.y) * m)};
  // The pan reads the old angle, so it must come before the change. With the centre at 400, the
  // point at 600 and m = 1.5, the scene there moves to 700, and the wider angle brings it back to
  // 600.
  applyAfterCamera(*scene_, panTransform(*camera_, *scene_, point, target));
  camera_->angle = newAngle;
  camera_->projectionChanged = true;
}

bool qvZoomCamera_t::buttonDown() {
  lastPoint_ = pressPoint_;
  runCount_ = 0;
  return false;
}

bool qvZoomCamera_t::drag() {
  const int32_t a = theMouseInput.y - lastPoint_.y;
  // A run in one direction speeds up: moves of 2 pixels give 12, 14, then 16, and turning round
  // starts again at 6 per pixel.
  if (runCount_ > 0 && (a > 0) != (lastDirectionUp_ != 0)) runCount_ = 0;
  lastDirectionUp_ = a > 0 ? 1 : 0;
  // The amount is passed as a wheel delta: its low 16 bits.
  zoomBy(int16_t(uint16_t(uint32_t(a * (runCount_ + 6)))), pressPoint_);
  ++runCount_;
  lastPoint_ = {theMouseInput.x, theMouseInput.y};
  return true;
}

void qvZoomCamera_t::wheel(int16_t amount, const point2i_t& point) {
  zoomBy(amount, point);
  if (undo_ == nullptr) return;
  // Successive wheel steps share one undo point; the entry at index 0 is not replaced.
  if (undo_->currentIndex() > 0 && undo_->currentName() == name_)
    undo_->replaceCurrent(name_);
  else
    pushUndoPoint();
}
