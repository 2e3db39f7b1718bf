#pragma once
// The slicing server's end-to-end fixtures: each test's own link server (started before QVView
// so that the one QVView starts ends at once), QVView run headless, and an emulated printer.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "emulatorProcess.h"
#include "programProcess.h"
#include "registryValues.h"
#include "sharedNames.h"
#include "testEnvironment.h"
#include "testPorts.h"
#include "textEncoding.h"
#include "userFolders.h"
#include "waitUntil.h"

namespace qvtest {

inline std::filesystem::path serverDataFolder() { return qvplatform::configHomeFolder() / "Orvanta" / "QVview"; }
inline std::string serverSlicerLog() { return readTextFile(serverDataFolder() / "SlicerServer.log"); }
inline std::string serverLinkLog() { return readTextFile(qvplatform::utf8FromWide(getProgramLogPath())); }

inline size_t serverLayerCount(const std::string& zs) {
  size_t count = 0;
  for (size_t at = zs.find("\n@ "); at != std::string::npos; at = zs.find("\n@ ", at + 1)) ++count;
  return count;
}

// The ZS files in this computer's share: a file sent to this computer's printer is queued
// where it stands, never copied there.
inline std::vector<std::filesystem::path> zsFilesInShare() {
  std::vector<std::filesystem::path> found;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(qvplatform::utf8FromWide(getShareFolder()), ignored))
    if (entry.path().extension() == ".zs") found.push_back(entry.path());
  return found;
}

// A status program that writes its arguments, one a line, into "status-arguments.txt" of the
// folder, named by the registry value that the programs start the status program by; the
// file it will write.
inline std::filesystem::path installStatusStandIn(const std::filesystem::path& folder) {
  const std::filesystem::path recorded = folder / "status-arguments.txt";
  const std::filesystem::path standIn = folder / "statusStandIn";
  std::ofstream(standIn) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << recorded.string() << "'\n";
  std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
  EXPECT_TRUE(setRegistryString(kQvViewKey, kStatusProgramValue, standIn.wstring(), HKEY_LOCAL_MACHINE));
  return recorded;
}

// The stand-in's arguments once it has written all three (host, machine, model).
inline bool statusStandInHasRun(const std::filesystem::path& recorded) {
  const std::string text = readTextFile(recorded);
  return std::count(text.begin(), text.end(), '\n') >= 3;
}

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

struct emulatedPrinterFixture_t : slicingServerFixture_t {
  void SetUp() override {
    std::string problem;
    ASSERT_TRUE(emulator.start(emulatorProcess_t::programBesideThisOne(),
                               {"--address", printerAddress, "--machine", "900", "--layer-seconds", "0",
                                "--log", (output / "emulator.log").string()},
                               &problem))
        << problem;
    environment["QV_EMULATOR_PORT"] = std::to_string(emulator.port());
    startLinkServer({"-e", printerAddress});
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
  // True once the emulated printer has built a whole file.
  bool printerFinishesAFile() {
    return waitUntil([&] { return readTextFile(output / "emulator.log").find("file done") != std::string::npos; },
                     120000);
  }
  std::string printerAddress = "127.0.0.52";
  emulatorProcess_t emulator;
  std::string sent;
};

}  // namespace qvtest
