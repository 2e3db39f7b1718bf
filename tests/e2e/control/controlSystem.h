/*
 * Runs emulated printers and a link server as separate processes and drives the dialog in the test
 * process against them, polling text logs and dialog state for results. A controlSystem_t comes
 * first; its start() returns success once the server has logged every printer as connected, and
 * openDialog() then builds a dialog whose environment uses that server's port. Faults travel the
 * other way, as lines appended to an emulator's control file. The dialog's events are handled on
 * the test thread while pumpUntil polls. A system local to a test body is destroyed before
 * TearDown, so the dialog is taken down after its server has stopped.
 */
#pragma once
// QVMove's dialog in the test process against the link server qvUSB and emulated printers
// started as programs; what reached the printers is read back from the emulators' logs.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <csignal>
#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <chrono>
#include <thread>

#include "emulatorProcess.h"
#include "guiFakes.h"
#include "linkServerTestSupport.h"
#include "machineParamTable.h"
#include "processSpawn.h"
#include "programProcess.h"
#include "qvmAccessDlg.h"
#include "sharedNames.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "waitUntil.h"
#include "windowHelpers.h"

namespace controle2e {

// Printers are numbered upwards from here in the order of their addresses: two addresses give 7301
// and 7302.
constexpr int firstMachine = 7301;
// "Feed Layer": enabled while operations may run.
constexpr int feedButtonId = 1001;

// The condition is tested before the deadline, so one that already holds succeeds without handling
// events, and it gets one more try after the last sleep. It runs many times and must bear
// repetition.
inline bool pumpUntil(const std::function<bool()>& condition, int milliseconds = 30000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // No exec() runs in these tests, so queued events and timers are served here. The 20 ms limit
    // keeps a steady stream of events from holding off the next test of the condition.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search moves on by one character, so overlapping matches count too. It matches prefixes as
  // well: "(130): 3" would also be found in "(130): 30".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Emulated printers on loopback addresses of their own, one port held for the test, and the
// link server.
class controlSystem_t {
 public:
  // The port is fixed here, before anything starts, because port() reads it back from this map and
  // at() throws when the entry is missing.
  explicit controlSystem_t(std::vector<std::string> addresses) : addresses(std::move(addresses)) {
    output = qvtest::makeScratchDir("output");
    environment = {{"QV_LINK_SERVER_PORT", std::to_string(qvtest::freeLoopbackPort())}};
  }
  ~controlSystem_t() {
    server.stop();
    for (auto& emulator : emulators) emulator->stop();
  }

  ::testing::AssertionResult start(const std::vector<std::string>& extra = {}) {
    int port = qvtest::freeLoopbackPort();
    std::vector<std::string> serverArguments;
    for (size_t i = 0; i < addresses.size(); ++i) {
      std::vector<std::string> arguments = {
          "--address", addresses[i], "--machine", std::to_string(firstMachine + i),
          "--log", logPath(i).string(), "--control", controlPath(i).string(),
          "--layer-seconds", "0.1", "--removal-seconds", "0.5", "--port", std::to_string(port)};
      // The extra options go to every emulator, so a fault given here applies to all printers of
      // the test.
      arguments.insert(arguments.end(), extra.begin(), extra.end());
      auto emulator = std::make_unique<emulatorProcess_t>();
      std::string problem;
      // Emulators started before a failing one are already in the vector, and the destructor stops
      // them.
      if (!emulator->start(emulatorProcess_t::programBesideThisOne(), arguments, &problem))
        return ::testing::AssertionFailure() << problem;
      // The port the first emulator reports is passed to the next ones, so all share one port on
      // different addresses. The server needs that: QV_EMULATOR_PORT holds a single number.
      port = emulator->port();
      emulators.push_back(std::move(emulator));
      serverArguments.insert(serverArguments.end(), {"-e", addresses[i]});
    }
    environment["QV_EMULATOR_PORT"] = std::to_string(port);
    if (!server.start("qvUSB", serverArguments, environment, output / "qvUSB.out"))
      return ::testing::AssertionFailure() << "qvUSB did not start";
    // Every printer must have its own line, so a test with two printers cannot go on with only one
    // connected.
    const bool ready = pumpUntil([&] {
      const std::string log = serverLog();
      for (size_t i = 0; i < addresses.size(); ++i)
        if (log.find("Connected to machine #" + std::to_string(firstMachine + i)) ==
            std::string::npos)
          return false;
      return true;
    });
    if (!ready) return ::testing::AssertionFailure() << serverLog();
    return ::testing::AssertionSuccess();
  }

  int32_t port() const { return std::stoi(environment.at("QV_LINK_SERVER_PORT")); }
  std::filesystem::path logPath(size_t i) const {
    return output / ("emulator" + std::to_string(i) + ".log");
  }
  std::filesystem::path controlPath(size_t i) const {
    return output / ("emulator" + std::to_string(i) + ".control");
  }
  std::string emulatorLog(size_t i = 0) const { return qvtest::readTextFile(logPath(i)); }
  // The whole log is searched from its start, so a text left by an earlier step succeeds at once.
  // For a repeated command, compare countOf before and after.
  bool logShows(const std::string& text, size_t i = 0, int milliseconds = 30000) const {
    return pumpUntil([&] { return emulatorLog(i).find(text) != std::string::npos; },
                     milliseconds);
  }
  // A true result does not show that the emulator has acted on the line; wait for its log or the
  // device's state before relying on the fault.
  bool fault(const std::string& line, size_t i = 0) {
    return appendControlLine(controlPath(i).string(), line);
  }
  std::string serverLog() const {
    return qvtest::readTextFile(qvplatform::utf8FromWide(getProgramLogPath()));
  }

  std::vector<std::string> addresses;
  std::filesystem::path output;
  std::map<std::string, std::string> environment;
  std::vector<std::unique_ptr<emulatorProcess_t>> emulators;
  qvtest::programProcess_t server;
};

class ControlSystem : public ::testing::Test {
 protected:
  // The program's own environment, but the chooser and the length answered by the test and
  // qvUSB started as QVMove starts it, watched to its end.
  controlEnvironment_t environment(const controlSystem_t& system) {
    controlEnvironment_t e = controlEnvironment_t::standard();
    e.port = system.port();
    // Keeps the list it was given, so an empty offered after connecting shows that the chooser was
    // not called.
    e.chooseMachine = [this](QWidget*, const std::vector<machineHostIDname_t>& machines) {
      offered = machines;
      return chooserAnswer;
    };
    e.askFeedLength = [this](QWidget*, int) { return feedAnswer; };
    e.startLinkServer = [this] {
      const std::string program =
          qvplatform::utf8FromWide(getProgramFolder()) + "/qvUSB";
      ownServerPid = qvplatform::spawnProgram(program, {}, true, "", [this](int code) {
        ownServerExit = code;
      });
    };
    return e;
  }

  void openDialog(const controlSystem_t& system) {
    dialog = std::make_unique<qvmAccessDlg_t>(L"QVmove", environment(system));
    dialog->onInitDialog();
  }
  bool pausedForMaintenance() {
    return pumpUntil([&] {
      return dialog->getStatusText() == L"Status: Paused for maintenance operations." &&
             findControl(dialog.get(), feedButtonId)->isEnabled();
    });
  }
  // Clicks and waits until the operation has ended and the buttons are back.
  bool clickAndWait(int id) {
    // A click the dialog refuses starts no operation and can also return true, so callers check
    // the log or the message boxes as well.
    dialog->onButton(id);
    return pumpUntil([&] {
      return !dialog->isOperationRunning() && findControl(dialog.get(), feedButtonId)->isEnabled();
    });
  }

  void TearDown() override {
    if (dialog) pumpUntil([&] { return !dialog->isOperationRunning(); });
    // Members are destroyed in reverse order, so without this reset offered and the two answers
    // would be gone before the dialog whose callbacks use them.
    dialog.reset();
    // Besides having nothing to wait for, a pid of 0 or -1 must not reach kill(), which would
    // signal a whole process group or every process it may.
    if (ownServerPid <= 0) return;
    // Its reaper thread writes into this fixture when it ends, so it must end before the
    // fixture: stopped by its pid when it does not end of itself.
    if (pumpUntil([&] { return ownServerExit.load() >= 0; }, 10000)) return;
    kill(ownServerPid, SIGTERM);
    if (pumpUntil([&] { return ownServerExit.load() >= 0; }, 10000)) return;
    kill(ownServerPid, SIGKILL);
    qvtest::waitUntil([&] { return ownServerExit.load() >= 0; });
  }

  qvtest::recordingPresenter_t presenter;
  qvtest::recordingChooser_t chooser;
  std::unique_ptr<qvmAccessDlg_t> dialog;
  std::vector<machineHostIDname_t> offered;
  std::optional<machineHostIDname_t> chooserAnswer;
  std::optional<int> feedAnswer;
  pid_t ownServerPid = -1;
  // Written by the reaper thread and read by the test thread, hence atomic; -1 means that no exit
  // has been reported yet.
  std::atomic<int> ownServerExit{-1};
};

}  // namespace controle2e
