/*
 * Runs the real qvUSB and QVView programs on the test run's X server and judges QVView from
 * outside, by its window's title, size and pixels and by its exit code. The fixture starts the
 * link server first and gives both programs the same environment, so they get one port number.
 * Each test then starts QVView, waits for its window, sends a close request and waits for the
 * process to end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "programProcess.h"
#include "sharedNames.h"
#include "testEnvironment.h"
#include "testPorts.h"
#include "textEncoding.h"
#include "waitUntil.h"
#include "workbenchX11.h"

using namespace qvtest;

namespace {

struct workbenchWindowFixture_t : ::testing::Test {
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) GTEST_SKIP() << "needs the X server of the test run";
    ASSERT_TRUE(x11.open());
    environment["QV_LINK_SERVER_PORT"] = std::to_string(unusedTestPort());
    ASSERT_TRUE(linkServer.start("qvUSB", {}, environment, output / "qvUSB.out"));
    ASSERT_TRUE(waitUntil([] { return std::filesystem::exists(qvplatform::utf8FromWide(getProgramLogPath())); }));
  }
  // Also runs when SetUp skips or fails, so either process may never have been started here.
  void TearDown() override {
    workbench.stop();
    linkServer.stop();
  }
  Window waitForWindow(const std::string& title) {
    Window window = 0;
    // The predicate stores each try's result, so a timeout leaves 0, which callers must check for.
    waitUntil([&] { return (window = x11.findShown(title, workbench.pid())) != 0; }, 60000);
    return window;
  }

  std::filesystem::path output = makeScratchDir("workbenchOutput");
  std::map<std::string, std::string> environment;
  workbenchX11_t x11;
  programProcess_t linkServer;
  programProcess_t workbench;
};

TEST_F(workbenchWindowFixture_t, aCubeOpensMaximisedAndClosingEndsTheProgramWell) {
  const std::filesystem::path cube = makeScratchDir("workbenchJobs") / "cube_10mm.qvm";
  std::filesystem::copy_file(dataFile("cube_10mm.qvm"), cube);
  ASSERT_TRUE(workbench.start("QVView", {cube.string()}, environment, output / "QVView.out"));
  const Window window = waitForWindow("cube_10mm.qvm - QVview");
  ASSERT_NE(window, 0u) << readTextFile(output / "QVView.out");
  // Without a window manager the maximised window takes the screen itself.
  EXPECT_TRUE(waitUntil([&] {
    // onScreen clips to the screen, so the width can reach the screen's but not exceed it. On a
    // screen 1024 high, a height of 984 is enough.
    const XRectangle rect = x11.onScreen(window);
    return rect.width == x11.screenWidth() && rect.height >= x11.screenHeight() - 40;
  }, 30000)) << x11.onScreen(window).width << " x " << x11.onScreen(window).height;
  // yellowPixels samples every second pixel in both directions, so 21 hits stand for roughly 84
  // yellow pixels.
  EXPECT_TRUE(waitUntil([&] { return x11.yellowPixels(window) > 20; }, 30000)) << "the cube is drawn";
  x11.close(window);
  EXPECT_EQ(workbench.waitForExit(30000), 0) << x11.titles();
}

TEST_F(workbenchWindowFixture_t, withoutAnArgumentTheWindowIsUntitled) {
  ASSERT_TRUE(workbench.start("QVView", {}, environment, output / "QVView.out"));
  const Window window = waitForWindow("Untitled - QVview");
  ASSERT_NE(window, 0u) << readTextFile(output / "QVView.out");
  x11.close(window);
  EXPECT_EQ(workbench.waitForExit(30000), 0) << x11.titles();
}

}  // namespace
