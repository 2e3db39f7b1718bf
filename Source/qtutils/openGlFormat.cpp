/*
 * Describes the view's surface format and checks whether a context, given or freshly made, can
 * draw with it.
 */
#include "openGlFormat.h"

#include <QOpenGLContext>

QSurfaceFormat viewSurfaceFormat() {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setVersion(2, 1);
  format.setDepthBufferSize(24);
  return format;
}

void useViewSurfaceFormat() { QSurfaceFormat::setDefaultFormat(viewSurfaceFormat()); }

bool drawsFixedFunction(const QOpenGLContext* context) {
  // The null test comes first, as the others go through the pointer.
  if (context == nullptr || !context->isValid() || context->isOpenGLES()) return false;
  // A core profile has no fixed-function pipeline.
  return context->format().profile() != QSurfaceFormat::CoreProfile;
}

bool viewContextCanBeMade() {
  QOpenGLContext context;
  context.setFormat(viewSurfaceFormat());
  // create() can succeed with another format than asked for, so the result is checked too.
  return context.create() && drawsFixedFunction(&context);
}
