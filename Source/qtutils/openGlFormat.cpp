#include "openGlFormat.h"

QSurfaceFormat viewSurfaceFormat() {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setVersion(2, 1);
  format.setDepthBufferSize(24);
  return format;
}

void useViewSurfaceFormat() { QSurfaceFormat::setDefaultFormat(viewSurfaceFormat()); }
