#pragma once
// The three mouse functions that move the view instead of the models: an arcball that turns the
// scene about a pivot, a pan that drags the scene point under the cursor, and a zoom that
// changes the field of view keeping the point under the cursor in place.

#include "mouseFunction.h"

#include <cstdint>

class qvRotateCamera_t : public qvBaseCameraMouseFunction_t {
 public:
  static constexpr double kRadius = 2.1;
  // A pivot picked on the table is used only inside 0 … 300 mm in x and y.
  static constexpr double kPivotTableLimit = 300.0;

  using qvBaseCameraMouseFunction_t::qvBaseCameraMouseFunction_t;

  bool drag() override;
  // Measures the viewport and, when the view changed, chooses the pivot.
  bool buttonDown() override;
  // Also drags while the middle button has stayed down.
  bool mouseMove() override;
  // Codes 1 to 4 turn one arrow-key step and record "Camera Rotation".
  void keyStep(int code) override;
  virtual void forgetPivot();

  // z of the arcball over a normalised window point: a sphere of radius 2.1 that continues as
  // a hyperbolic sheet.
  static double sphereZ(double x, double y);
  // Turns the scene about the pivot by the arcball rotation from window vector a to b; with
  // Ctrl, a roll about the viewing direction.
  void rotateAboutPivot(double ax, double ay, double bx, double by);

  bool pivotValid() const { return pivotValid_ != 0; }
  const vec3d_t& pivot() const { return pivot_; }

 private:
  void choosePivot();
  // The centre of the table slab box as the camera transform shows it.
  vec3d_t tableCentreSeen() const;

  int32_t viewportWidth_ = 0;
  int32_t viewportHeight_ = 0;
  uint8_t pivotValid_ = 0;
  double lastX_ = 0;
  double lastY_ = 0;
  double radius_ = kRadius;
  vec3d_t pivot_;
};

class qvPanCamera_t : public qvBaseCameraMouseFunction_t {
 public:
  using qvBaseCameraMouseFunction_t::qvBaseCameraMouseFunction_t;

  bool drag() override;
  bool buttonDown() override;
  // Also drags while the right button has stayed down.
  bool mouseMove() override;

 private:
  point2i_t lastPoint_;
};

class qvZoomCamera_t : public qvBaseCameraMouseFunction_t {
 public:
  // The angle stays below 180 degrees, where tan(angle / 2) has no finite value.
  static constexpr double kLargestAngle = 179.0;

  qvZoomCamera_t(std::wstring name, baseUndo_t* undo, viewScene_t* scene, viewCamera_t* camera,
                 qvModelsContainer* container, double step = 120);

  bool drag() override;
  bool buttonDown() override;

  // Widens the angle by e^(0.1 amount / step), keeping the scene point under `point` there.
  void zoomBy(int16_t amount, const point2i_t& point);
  // One wheel message: a zoom step, folded into the current record when that is a "Zoom".
  void wheel(int16_t amount, const point2i_t& point);

 private:
  double step_;
  point2i_t lastPoint_;
  int32_t runCount_ = 0;
  uint8_t lastDirectionUp_ = 0;
};

// Where a window point lies on the near plane, relative to its centre, in the camera's right
// and up axes.
vec3d_t screenToNear(const viewCamera_t& camera, const point2i_t& point);
// The transform that carries the scene point under `from` to under `to`: a turn about the eye in
// an oblique view, a translation in side views and straight views from above or below.
transform3d_t panTransform(const viewCamera_t& camera, const viewScene_t& scene,
                           const point2i_t& from, const point2i_t& to);
