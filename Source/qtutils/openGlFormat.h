#pragma once
// The OpenGL context the 3D view draws with, for every program and test that makes one.

#include <QSurfaceFormat>

class QOpenGLContext;

// Fixed-function OpenGL needs a compatibility context, which asking for 3.0 or more would
// not give: 2.1, compatibility profile, a 24-bit depth buffer.
QSurfaceFormat viewSurfaceFormat();
// Makes it the default; call it before the application object is made.
void useViewSurfaceFormat();
// The context was made and can draw fixed-function OpenGL: desktop OpenGL, no core profile.
bool drawsFixedFunction(const QOpenGLContext* context);
// A context of the view's format can be made on this display; needs the application object.
bool viewContextCanBeMade();
