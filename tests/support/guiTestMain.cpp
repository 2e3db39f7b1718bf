#include <gtest/gtest.h>

#include <QApplication>

#include "testEnvironment.h"
#include "openGlFormat.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  qvtest::setUpScratchHome();
  int result;
  // Listing the tests (CTest's discovery) opens no display, which may not exist then.
  if (GTEST_FLAG_GET(list_tests)) {
    result = RUN_ALL_TESTS();
  } else {
    useViewSurfaceFormat();
    QApplication application(argc, argv);
    result = RUN_ALL_TESTS();
  }
  qvtest::removeScratchHome();
  return result;
}
