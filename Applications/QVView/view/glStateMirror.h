#pragma once
// The OpenGL state the view reads back (viewport, modelview and projection stacks), kept beside
// what it loads into OpenGL, so that nothing reads a GL matrix and everything runs without a
// context. Like a context, one mirror is current per thread.

#include "glInterface.h"
#include "matrix4d.h"
#include "vec3d.h"

#include <vector>

class glStateMirror_t {
 public:
  glStateMirror_t();

  // Each call updates the mirror and forwards to the current GL interface; matrix changes reach
  // GL as glLoadMatrixd of the mirrored matrix.
  void setViewport(int x, int y, int width, int height);
  void matrixMode(qvgl::GLenum mode);
  void loadIdentity();
  void loadMatrix(const matrix4d_t& m);
  // current = current · m, as glMultMatrixd.
  void multMatrix(const matrix4d_t& m);
  void pushMatrix();
  // Popping the last matrix of a stack leaves it, as GL refuses the underflow.
  void popMatrix();

  void lookAt(const vec3d_t& eye, const vec3d_t& target, const vec3d_t& up);
  void perspective(double fovyDegrees, double aspect, double zNear, double zFar);
  void ortho(double left, double right, double bottom, double top, double zNear, double zFar);

  const int* viewport() const { return viewport_; }
  int viewportWidth() const { return viewport_[2]; }
  int viewportHeight() const { return viewport_[3]; }
  const matrix4d_t& modelview() const { return modelview_.back(); }
  const matrix4d_t& projection() const { return projection_.back(); }
  qvgl::GLenum mode() const { return mode_; }
  size_t modelviewDepth() const { return modelview_.size(); }

  // gluProject and gluUnProject on the mirrored matrices.
  bool project(const vec3d_t& object, vec3d_t& window) const;
  bool unproject(const vec3d_t& window, vec3d_t& object) const;

  // The mirror current on this thread; without one, a mirror of its own that nobody draws with.
  static glStateMirror_t& current();

  // Makes a mirror current for a scope and restores the previous one.
  class scopedCurrent {
   public:
    explicit scopedCurrent(glStateMirror_t& mirror);
    ~scopedCurrent();
    scopedCurrent(const scopedCurrent&) = delete;
    scopedCurrent& operator=(const scopedCurrent&) = delete;

   private:
    glStateMirror_t* previous_;
  };

 private:
  std::vector<matrix4d_t>& stack();
  void loadTop();

  int viewport_[4] = {0, 0, 0, 0};
  qvgl::GLenum mode_ = qvgl::MODELVIEW;
  std::vector<matrix4d_t> modelview_;
  std::vector<matrix4d_t> projection_;
};
