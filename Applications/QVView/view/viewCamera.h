#pragma once
// The view's projection camera: perspective or orthographic projection from the fixed eye, the
// field-of-view angle, the seven view presets and the fit that makes a box fill the window.

#include "box3d.h"
#include "matrix4d.h"
#include "vec3d.h"
#include "windowRect.h"

// The perspective preset's transform: the centre to the origin, 30 degrees about world z, 30
// degrees about world x, then to the target.
matrix4d_t perspectivePresetMatrix(const vec3d_t& centre, const vec3d_t& target);

class viewCamera_t {
 public:
  static constexpr double kNear = 400.0;
  static constexpr double kFar = 1900.0;
  static constexpr double kInitialAngle = 10.0;
  enum viewPreset : int {
    topView = 0,
    bottomView,
    leftView,
    rightView,
    frontView,
    backView,
    perspectiveView,
    freeView,  // after a camera rotation
  };

  viewCamera_t();

  int presetKind = perspectiveView;
  double angle = kInitialAngle;  // full vertical field of view, degrees
  vec3d_t eye{0, -850, 0};
  vec3d_t target{0, 0, 0};
  vec3d_t viewDirection;  // unit, from eye to target
  vec3d_t rightAxis{1, 0, 0};
  vec3d_t upAxis{0, 0, 1};
  int perspective = 1;  // 0 orthographic
  bool framingTable = true;
  bool projectionChanged = true;

  // Loads the projection of the current viewport into the current state mirror.
  void applyProjection() const;
  // The camera transform of a preset framing the box; kind 7 counts as 6.
  transform3d_t presetTransform(int kind, const box3d_t& box);
  // The window rectangle of the box's corners under the current matrices.
  rect2i_t projectBoxToWindow(const box3d_t& box) const;
  // Widens or narrows the angle so the rectangle fills the viewport, plus 2 degrees.
  void fitFieldOfView(const rect2i_t& rect);
};
