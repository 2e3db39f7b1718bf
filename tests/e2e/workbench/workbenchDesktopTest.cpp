// The workbench started where a new user starts it: from a text console without a display, and
// on a display whose OpenGL cannot be set up (an X server of the test's own).

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "privateDisplay.h"
#include "workbenchDriver.h"

using namespace qvtest;

namespace {

// The link server of this computer runs in the test's HOME (started by the workbench, say).
bool linkServerRunsHere() {
  for (const pid_t pid : processesOfHome(scratchHome())) {
    std::string name;
    std::ifstream(std::filesystem::path("/proc") / std::to_string(pid) / "comm") >> name;
    if (name == "qvUSB") return true;
  }
  return false;
}

bool linkServerLogExists() { return std::filesystem::exists(qvplatform::utf8FromWide(getProgramLogPath())); }

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const std::vector<std::string> kDisplayNames{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

// The workbench without any display named: no X server is needed.
struct workbenchWithoutDisplay_t : slicingServerFixture_t {
  void SetUp() override {
    environment["QV_LINK_SERVER_ADDRESS"] = "127.0.81.1";
    // A link server the workbench would start takes its own port, never another test's.
    environment["QV_LINK_SERVER_PORT"] = std::to_string(unusedTestPort());
  }
};

// Every start but the slicing server's says so in one line and ends before it has started
// anything; the slicing server, which the link server starts on such a computer, builds its job.
TEST_F(workbenchWithoutDisplay_t, onlyTheSlicingServerStarts) {
  const std::filesystem::path cube = job("cube_10mm.qvm", "cube.qvm");
  const std::vector<std::vector<std::string>> starts{{}, {"--help"}, {cube.string()}};
  for (size_t start = 0; start < starts.size(); ++start) {
    const std::vector<std::string>& arguments = starts[start];
    const std::string shown = arguments.empty() ? "no arguments" : arguments.front();
    const std::filesystem::path out = output / ("QVView-" + std::to_string(start) + ".out");
    programProcess_t workbench;
    ASSERT_TRUE(workbench.start("QVView", arguments, environment, out, kDisplayNames));
    EXPECT_EQ(workbench.waitForExit(60000), 1) << shown << ": " << readTextFile(out);
    EXPECT_EQ(linesOf(readTextFile(out)),
              std::vector<std::string>{"QVView: could not connect to display: neither DISPLAY nor WAYLAND_DISPLAY is set"})
        << shown;
    EXPECT_FALSE(linkServerRunsHere()) << shown;
    EXPECT_FALSE(linkServerLogExists()) << shown;
  }

  startLinkServer();
  const std::filesystem::path zs = output / "cube.zs";
  programProcess_t server;
  ASSERT_TRUE(server.start("QVView", {"-S", "-s", cube.string(), "-z", zs.string(), "-q"}, environment,
                           output / "QVView-S.out", kDisplayNames));
  EXPECT_EQ(server.waitForExit(120000), 0) << readTextFile(output / "QVView-S.out");
  EXPECT_GT(serverLayerCount(readTextFile(zs)), 0u) << serverSlicerLog();
}

// The workbench on an X server of the test's own: the link server runs on an address of the
// test's own.
struct workbenchOwnDisplay_t : workbenchOn_t<slicingServerFixture_t> {
  void startDisplay(const std::string& linkAddress, const std::vector<std::string>& options) {
    ASSERT_TRUE(display.start(output, options)) << display.log();
    ASSERT_TRUE(x11.reopen(display.name()));
    environment["DISPLAY"] = display.name();
    environment["QV_LINK_SERVER_ADDRESS"] = linkAddress;
  }
  void TearDown() override {
    workbenchOn_t::TearDown();
    x11.close();
    display.stop();
  }

  privateDisplay_t display;
};

// An X server without GLX, and no EGL driver to fall back on: no OpenGL context can be made.
TEST_F(workbenchOwnDisplay_t, withoutOpenGlABoxSaysSoAndTheProgramEndsHavingStartedNothing) {
  ASSERT_NO_FATAL_FAILURE(startDisplay("127.0.81.2", {"-extension", "GLX"}));
  environment["QV_LINK_SERVER_PORT"] = std::to_string(unusedTestPort());
  environment["__EGL_VENDOR_LIBRARY_FILENAMES"] = (output / "no-egl-vendor.json").string();
  ASSERT_TRUE(workbench.start("QVView", {}, environment, output / "QVView.out"));
  const Window box = waitForWindow("QVview", 60000);
  ASSERT_NE(box, 0u) << readTextFile(output / "QVView.out") << x11.titles();
  EXPECT_LT(boxDifference(x11, box, L"Error initializing OpenGL.", MB_ICONSTOP), 0.02);
  saveWindowPicture(x11, x11.screen(), "workbench-without-opengl");
  EXPECT_FALSE(linkServerRunsHere());
  x11.key(box, XK_Return);
  EXPECT_EQ(workbench.waitForExit(30000), 0) << readTextFile(output / "QVView.out");
  EXPECT_FALSE(linkServerRunsHere());
  EXPECT_FALSE(linkServerLogExists());
}

}  // namespace
