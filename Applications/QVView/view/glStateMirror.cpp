/*
 * Applies viewport and matrix calls to its own stacks and passes the result to the current GL
 * interface, so projection and unprojection can be computed without reading GL back. The camera
 * helpers build a matrix and go through multMatrix, which loads the finished product. The matrix
 * mode chooses the stack that each matrix call changes. A thread-local pointer names the mirror in
 * use, and scopedCurrent swaps it for a scope.
 */
#include "glStateMirror.h"

#include "gluFormulas.h"

namespace {
thread_local glStateMirror_t* currentMirror = nullptr;
}

glStateMirror_t::glStateMirror_t() : modelview_(1, matrix4d_t(1.0)), projection_(1, matrix4d_t(1.0)) {}

std::vector<matrix4d_t>& glStateMirror_t::stack() {
  // Modes other than PROJECTION all fall to the modelview stack. Neither stack is ever empty, so
  // back() is valid: each starts with an identity and popMatrix keeps the last entry.
  return mode_ == qvgl::PROJECTION ? projection_ : modelview_;
}

void glStateMirror_t::loadTop() { qvgl::current().loadMatrixd(stack().back().m); }

void glStateMirror_t::setViewport(int x, int y, int width, int height) {
  viewport_[0] = x;
  viewport_[1] = y;
  viewport_[2] = width;
  viewport_[3] = height;
  qvgl::current().viewport(x, y, width, height);
}

void glStateMirror_t::matrixMode(qvgl::GLenum mode) {
  mode_ = mode;
  qvgl::current().matrixMode(mode);
}

void glStateMirror_t::loadIdentity() { loadMatrix(matrix4d_t(1.0)); }

void glStateMirror_t::loadMatrix(const matrix4d_t& m) {
  stack().back() = m;
  loadTop();
}

void glStateMirror_t::multMatrix(const matrix4d_t& m) {
  matrix4d_t& top = stack().back();
  // The factors go in reversed, giving top · m, so the matrix multiplied last acts first on a
  // point. The top is operand and result at once.
  matrix4d_t::multiply(top, m, top);
  loadTop();
}

void glStateMirror_t::pushMatrix() {
  std::vector<matrix4d_t>& s = stack();
  s.push_back(s.back());
  qvgl::current().pushMatrix();
}

void glStateMirror_t::popMatrix() {
  std::vector<matrix4d_t>& s = stack();
  // Returns before GL is called, so both stacks keep the same depth.
  if (s.size() < 2) return;
  s.pop_back();
  qvgl::current().popMatrix();
}

void glStateMirror_t::lookAt(const vec3d_t& eye, const vec3d_t& target, const vec3d_t& up) {
  multMatrix(lookAtMatrix(eye, target, up));
}

void glStateMirror_t::perspective(double fovyDegrees, double aspect, double zNear, double zFar) {
  multMatrix(perspectiveMatrix(fovyDegrees, aspect, zNear, zFar));
}

void glStateMirror_t::ortho(double left, double right, double bottom, double top, double zNear,
                            double zFar) {
  multMatrix(orthoMatrix(left, right, bottom, top, zNear, zFar));
}

bool glStateMirror_t::project(const vec3d_t& object, vec3d_t& window) const {
  return projectPoint(object, modelview(), projection(), viewport_, window);
}

bool glStateMirror_t::unproject(const vec3d_t& window, vec3d_t& object) const {
  return unprojectPoint(window, modelview(), projection(), viewport_, object);
}

glStateMirror_t& glStateMirror_t::current() {
  // Lives as long as the thread, so state set on it persists between calls.
  thread_local glStateMirror_t detached;
  return currentMirror ? *currentMirror : detached;
}

// Scopes must end in reverse order on the thread that opened them, and the mirror must outlive its
// scope.
glStateMirror_t::scopedCurrent::scopedCurrent(glStateMirror_t& mirror) : previous_(currentMirror) {
  currentMirror = &mirror;
}

glStateMirror_t::scopedCurrent::~scopedCurrent() { currentMirror = previous_; }
