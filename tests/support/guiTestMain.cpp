#include <gtest/gtest.h>

#include <QApplication>
#include <QSurfaceFormat>

#include "testEnvironment.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  qvtest::setUpScratchHome();
  int result;
  // Listing the tests (CTest's discovery) opens no display, which may not exist then.
  if (GTEST_FLAG_GET(list_tests)) {
    result = RUN_ALL_TESTS();
  } else {
    // Before the application object: fixed-function OpenGL needs a compatibility context,
    // which asking for 3.0 or more would not give.
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);
    QApplication application(argc, argv);
    result = RUN_ALL_TESTS();
  }
  qvtest::removeScratchHome();
  return result;
}
