#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "emulatorProcess.h"
#include "programProcess.h"
#include "sharedNames.h"
#include "testEnvironment.h"
#include "testPorts.h"
#include "textEncoding.h"
#include "userFolders.h"
#include "waitUntil.h"

using namespace qvtest;

namespace {

std::filesystem::path serverDataFolder() { return qvplatform::configHomeFolder() / "Orvanta" / "QVview"; }
std::string serverSlicerLog() { return readTextFile(serverDataFolder() / "SlicerServer.log"); }
std::string serverLinkLog() { return readTextFile(qvplatform::utf8FromWide(getProgramLogPath())); }

size_t serverLayerCount(const std::string& zs) {
  size_t count = 0;
  for (size_t at = zs.find("\n@ "); at != std::string::npos; at = zs.find("\n@ ", at + 1)) ++count;
  return count;
}

// Each test's own link server, started before QVView so that the one QVView starts ends at once.
struct slicingServerFixture_t : ::testing::Test {
  void startLinkServer(const std::vector<std::string>& arguments = {}) {
    linkPort = unusedTestPort();
    environment["QV_LINK_SERVER_PORT"] = std::to_string(linkPort);
    ASSERT_TRUE(linkServer.start("qvUSB", arguments, environment, output / "qvUSB.out"));
    ASSERT_TRUE(waitUntil([] { return serverLinkLog().find("Link server") != std::string::npos ||
                                      std::filesystem::exists(qvplatform::utf8FromWide(getProgramLogPath())); },
                          20000));
  }
  // QVView without a display, run to its end; its exit code or -1.
  int runSlicingServer(const std::vector<std::string>& arguments) {
    std::map<std::string, std::string> headless = environment;
    headless["DISPLAY"] = "";
    headless["WAYLAND_DISPLAY"] = "";
    programProcess_t server;
    if (!server.start("QVView", arguments, headless, output / "QVView.out")) return -1;
    return server.waitForExit(120000);
  }
  std::filesystem::path job(const std::string& dataName, const std::string& name) {
    const std::filesystem::path path = jobs / name;
    std::filesystem::copy_file(dataFile(dataName), path);
    return path;
  }

  std::filesystem::path output = makeScratchDir("output");
  std::filesystem::path jobs = makeScratchDir("jobs.d");
  std::map<std::string, std::string> environment;
  int linkPort = 0;
  programProcess_t linkServer;
};

TEST_F(slicingServerFixture_t, aHeadlessServerSlicesACubeToAZsFile) {
  startLinkServer();
  const std::filesystem::path cube = job("cube_10mm.qvm", "cube.qvm");
  const std::filesystem::path zs = output / "out.zs";
  ASSERT_EQ(runSlicingServer({"-S", "-s", cube.string(), "-z", zs.string(), "-q"}), 0)
      << readTextFile(output / "QVView.out") << serverSlicerLog();
  const std::string written = readTextFile(zs);
  ASSERT_EQ(written.rfind("$ ", 0), 0u) << written.substr(0, 80);
  EXPECT_NE(written.substr(0, written.find('\n')).find(" cube"), std::string::npos);
  // 10 mm in layers of 0.168 mm: floor(10 / 0.168) + 1.
  EXPECT_EQ(serverLayerCount(written), 60u);
  EXPECT_EQ(readTextFile(jobs / "cube.log"), "SLICERSERVEROK\r\nSlicing is completed.\r\n");
  EXPECT_NE(serverSlicerLog().find("(cube) -> Slicing completed.\r\n"), std::string::npos);
  EXPECT_TRUE(linkServer.stop());
}

TEST_F(slicingServerFixture_t, anOwnerHoldingAnOptionStaysAnOwner) {
  startLinkServer();
  const std::filesystem::path cube = job("cube_10mm.qvm", "cube.qvm");
  const std::filesystem::path zs = output / "out.zs";
  const std::filesystem::path planted = output / "planted.zs";
  ASSERT_EQ(runSlicingServer({"-S", "-s", cube.string(), "-z", zs.string(), "-o",
                              "x\" -z \"" + planted.string(), "-q"}),
            0);
  EXPECT_TRUE(std::filesystem::exists(zs));
  EXPECT_FALSE(std::filesystem::exists(planted));
  EXPECT_NE(serverSlicerLog().find("\"-o\" \"x\\\" -z \\\"" + planted.string() + "\" \"-q\""), std::string::npos)
      << serverSlicerLog();
  EXPECT_TRUE(linkServer.stop());
}

TEST_F(slicingServerFixture_t, aJobCutInsideItsSolidEndsTheQuietServerByItself) {
  startLinkServer();
  const std::filesystem::path cut = job("cube_10mm_cut_in_solid.qvm", "cut.qvm");
  ASSERT_EQ(runSlicingServer({"-S", "-s", cut.string(), "-z", (output / "cut.zs").string(), "-q"}), 0);
  const std::string status = readTextFile(jobs / "cut.log");
  EXPECT_EQ(status.rfind("SLICERSERVERERROR\r\nFile load error: ", 0), 0u) << status;
  EXPECT_FALSE(std::filesystem::exists(output / "cut.zs"));
  EXPECT_TRUE(linkServer.stop());
}

struct slicerEmulatedPrinterFixture_t : slicingServerFixture_t {
  void SetUp() override {
    std::string problem;
    ASSERT_TRUE(emulator.start(emulatorProcess_t::programBesideThisOne(),
                               {"--address", "127.0.0.52", "--machine", "900", "--layer-seconds", "0",
                                "--log", (output / "emulator.log").string()},
                               &problem))
        << problem;
    environment["QV_EMULATOR_PORT"] = std::to_string(emulator.port());
    startLinkServer({"-e", "127.0.0.52"});
    ASSERT_TRUE(waitUntil([] { return serverLinkLog().find("Connected to machine #900") != std::string::npos; }, 30000))
        << serverLinkLog();
  }
  // qvSend's exit code, -1 when it did not end in time; its output in sent.
  int send(const std::filesystem::path& file) {
    programProcess_t sender;
    if (!sender.start("qvSend", {"--host", "127.0.0.1", "--port", std::to_string(linkPort), file.string()},
                      environment, output / "qvSend.out"))
      return -1;
    const int code = sender.waitForExit(180000);
    sent = readTextFile(output / "qvSend.out");
    return code;
  }
  emulatorProcess_t emulator;
  std::string sent;
};

TEST_F(slicerEmulatedPrinterFixture_t, anUploadedCubeIsSlicedQueuedAndBuilt) {
  const std::filesystem::path cube = job("cube_10mm.qvm", "cube.qvm");
  ASSERT_EQ(send(cube), 0) << sent << serverSlicerLog() << serverLinkLog();
  EXPECT_NE(sent.find("Model ended"), std::string::npos) << sent;
  const std::string log = serverSlicerLog();
  EXPECT_NE(log.find("QVM has been loaded -> Starting to slice."), std::string::npos) << log;
  EXPECT_NE(log.find("Slicing completed."), std::string::npos) << log;
  const std::string printed = readTextFile(output / "emulator.log");
  EXPECT_NE(printed.find("file done"), std::string::npos) << printed;
  EXPECT_TRUE(linkServer.stop());
}

TEST_F(slicerEmulatedPrinterFixture_t, anUploadCutInsideItsSolidReportsTheLoadErrorAndQueuesNothing) {
  const std::filesystem::path cut = job("cube_10mm_cut_in_solid.qvm", "cut.qvm");
  EXPECT_EQ(send(cut), 8) << sent << serverSlicerLog();
  EXPECT_NE(sent.find("File load error: "), std::string::npos) << sent;
  EXPECT_EQ(sent.find("Job queued"), std::string::npos) << sent;
  // The quiet server ended by itself once it had reported.
  ASSERT_TRUE(waitUntil([] { return serverSlicerLog().find("File load error: ") != std::string::npos; }, 20000));
  EXPECT_TRUE(linkServer.stop());
}

}  // namespace
