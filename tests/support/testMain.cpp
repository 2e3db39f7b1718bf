/*
 * Runs all tests between making and removing the scratch root.
 */
#include <gtest/gtest.h>

#include "testEnvironment.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  qvtest::setUpScratchHome();
  int result = RUN_ALL_TESTS();
  qvtest::removeScratchHome();
  return result;
}
