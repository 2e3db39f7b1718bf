/*
 * Computes the projection, the transform of each view preset and the angle at which a box fills
 * the window. Projection and corner positions go through the current glStateMirror_t, so a caller
 * makes one current first. A fit has a fixed order: load the matrices, project the box to a window
 * rectangle, scale the angle by it, then call applyProjection again to load the new angle.
 */
#include "viewCamera.h"

#include "geometryConstants.h"
#include "glStateMirror.h"

#include <cmath>

namespace {

// The preset turns are π × 0.16666666666666669, a sixth of π as the program writes it.
const double kPresetTurn = piConstant * 0.16666666666666669;

// Rotation about a world axis (0 x, 1 y, 2 z), counter-clockwise seen from its positive end.
matrix4d_t axisRotation(int axis, double radians) {
  const double c = std::cos(radians), s = std::sin(radians);
  // The other two axes in cyclic order, which keeps the sign of the sine right: axis 2 gives i =
  // 0, j = 1, axis 0 gives 1 and 2.
  const int i = (axis + 1) % 3, j = (axis + 2) % 3;
  matrix4d_t m(1.0);
  m.at(i, i) = c;
  m.at(i, j) = -s;
  m.at(j, i) = s;
  m.at(j, j) = c;
  return m;
}

// The model directions that end up pointing at the eye and to the right in the window.
struct axisPreset {
  vec3d_t towardViewer;
  vec3d_t toRight;
};

// Indexed by viewPreset, so the rows must keep the order from topView to backView.
const axisPreset kAxisPresets[6] = {
    {{0, 0, 1}, {1, 0, 0}},   // Top
    {{0, 0, -1}, {-1, 0, 0}}, // Bottom
    {{-1, 0, 0}, {0, -1, 0}}, // Left
    {{1, 0, 0}, {0, 1, 0}},   // Right
    {{0, -1, 0}, {1, 0, 0}},  // Front
    {{0, 1, 0}, {-1, 0, 0}},  // Back
};

// The rotation taking the orthonormal triple a to the triple b: Σ b_k a_kᵀ.
matrix4d_t frameRotation(const vec3d_t (&from)[3], const vec3d_t (&to)[3]) {
  matrix4d_t m(1.0);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double s = 0;
      for (int k = 0; k < 3; ++k) {
        const double tr = r == 0 ? to[k].x : (r == 1 ? to[k].y : to[k].z);
        const double fc = c == 0 ? from[k].x : (c == 1 ? from[k].y : from[k].z);
        s += tr * fc;
      }
      m.at(r, c) = s;
    }
  return m;
}

}  // namespace

matrix4d_t perspectivePresetMatrix(const vec3d_t& centre, const vec3d_t& target) {
  matrix4d_t m = transform3d_t::translation(-centre).matrix();
  // Each multiply applies its last argument after what m already holds, so the steps take effect
  // in the order written.
  matrix4d_t::multiply(m, m, axisRotation(2, kPresetTurn));
  matrix4d_t::multiply(m, m, axisRotation(0, kPresetTurn));
  matrix4d_t::multiply(m, m, transform3d_t::translation(target).matrix());
  return m;
}

viewCamera_t::viewCamera_t() {
  viewDirection = target - eye;
  viewDirection.normalize();
}

void viewCamera_t::applyProjection() const {
  glStateMirror_t& gl = glStateMirror_t::current();
  // Before the window has a size there is no aspect: a square one keeps the matrix finite.
  const bool sized = gl.viewportWidth() > 0 && gl.viewportHeight() > 0;
  const double aspect = sized ? double(gl.viewportWidth()) / double(gl.viewportHeight()) : 1.0;
  gl.matrixMode(qvgl::PROJECTION);
  gl.loadIdentity();
  if (perspective != 0) {
    gl.perspective(angle, aspect, kNear, kFar);
  } else {
    // Half the height of the perspective view at the near plane, so one angle serves both
    // projections: 10 degrees gives 400 × tan 5°, about 35.
    const double h = kNear * std::tan(angle * piConstant / 360);
    const double w = h * aspect;
    gl.ortho(-w, w, -h, h, kNear, kFar);
  }
  // fitCameraToScene counts on this mode: its popMatrix must act on the model-view stack.
  gl.matrixMode(qvgl::MODELVIEW);
}

transform3d_t viewCamera_t::presetTransform(int kind, const box3d_t& box) {
  if (kind == freeView) kind = perspectiveView;
  presetKind = kind;
  const vec3d_t centre = box.sum / 2;
  matrix4d_t m = transform3d_t::translation(-centre).matrix();
  if (kind >= topView && kind <= backView) {
    const vec3d_t e = -viewDirection;
    // Horizontal and at right angles to e: for the eye at (0, -850, 0), e is (0, -1, 0) and f is
    // (1, 0, 0). A vertical view direction would make f zero.
    vec3d_t f{-e.y, e.x, 0};
    f.normalize();
    vec3d_t fe;
    f.crossProduct(e, fe);
    const axisPreset& p = kAxisPresets[kind];
    vec3d_t rt;
    // The factors stand in the same order as for fe, so both triples have the same handedness and
    // the result is a rotation, not a mirror image.
    p.toRight.crossProduct(p.towardViewer, rt);
    const vec3d_t from[3] = {p.towardViewer, p.toRight, rt};
    const vec3d_t to[3] = {e, f, fe};
    matrix4d_t::multiply(m, m, frameRotation(from, to));
    matrix4d_t::multiply(m, m, transform3d_t::translation(target).matrix());
    perspective = 0;
  } else {
    m = perspectivePresetMatrix(centre, target);
    perspective = 1;
  }
  projectionChanged = true;
  return transform3d_t(m);
}

rect2i_t viewCamera_t::projectBoxToWindow(const box3d_t& box) const {
  const glStateMirror_t& gl = glStateMirror_t::current();
  const vec3d_t centre = box.sum / 2;
  const vec3d_t half = box.extent / 2;
  rect2i_t rect;
  for (int corner = 0; corner < 8; ++corner) {
    // Bits 0, 1 and 2 choose the side on x, y and z: corner 5 is +x, -y, +z.
    const vec3d_t p{centre.x + ((corner & 1) ? half.x : -half.x),
                    centre.y + ((corner & 2) ? half.y : -half.y),
                    centre.z + ((corner & 4) ? half.z : -half.z)};
    vec3d_t w;
    if (!gl.project(p, w)) continue;
    rect = rect.combine(rect2i_t::ofPoint(truncateToInt(w.x), truncateToInt(w.y)));
  }
  return rect;
}

void viewCamera_t::fitFieldOfView(const rect2i_t& rect) {
  const glStateMirror_t& gl = glStateMirror_t::current();
  projectionChanged = true;
  // Without a window size there is nothing to fill: the angle stays.
  if (gl.viewportWidth() <= 0 || gl.viewportHeight() <= 0) return;
  const double height = gl.viewportHeight();
  const double a = double(gl.viewportWidth()) / height;
  const double w = rect.isEmpty() ? 0 : rect.width;
  const double h = rect.isEmpty() ? 0 : rect.height;
  double t = h;
  if (w / a > h) t = w / a;
  const double toDegrees = 180 / piConstant;
  // The rectangle must have been measured at the present angle, since its tangent is scaled. In an
  // 800 × 600 viewport a 400 × 150 rectangle gives t = 300, so 10 degrees becomes about 5.01 + 2 =
  // 7.01. An empty rectangle gives 2.
  angle = 2 * std::atan((t / height) * std::tan(angle / 2 / toDegrees)) * toDegrees + 2.0;
  projectionChanged = true;
}
