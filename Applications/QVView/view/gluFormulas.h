#pragma once
// The view's own versions of the GLU functions it used (look-at, perspective, orthographic
// projection, project and unproject), with GLU's formulas, on column-order matrices.

#include "matrix4d.h"
#include "vec3d.h"

// The matrices the GLU and GL calls multiply onto the current matrix.
matrix4d_t lookAtMatrix(const vec3d_t& eye, const vec3d_t& target, const vec3d_t& up);
// The identity when the depth range, the angle's sine or the aspect is 0, as GLU leaves the
// matrix unchanged then.
matrix4d_t perspectiveMatrix(double fovyDegrees, double aspect, double zNear, double zFar);
matrix4d_t orthoMatrix(double left, double right, double bottom, double top, double zNear,
                       double zFar);

// Window coordinates of an object point; false when the point maps to w = 0.
bool projectPoint(const vec3d_t& object, const matrix4d_t& modelview,
                  const matrix4d_t& projection, const int viewport[4], vec3d_t& window);
// Object coordinates of a window point; false when projection × modelview is singular or the
// point maps to w = 0.
bool unprojectPoint(const vec3d_t& window, const matrix4d_t& modelview,
                    const matrix4d_t& projection, const int viewport[4], vec3d_t& object);
