// The workbench started where a new user starts it: from a text console without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

}  // namespace
