#pragma once
// The main dialog on a fake printer, with recorded boxes and choosers and a clock that moves
// only when the test moves it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "fakeServiceDevice.h"
#include "guiFakes.h"
#include "qvmAccessDlg.h"
#include "windowHelpers.h"

namespace controltest {

// The control dialog's buttons, by the ids of its template.
inline constexpr int idFeed = 1001, idUnfeed = 1002, idCheckHeight = 1003, idTrim = 1004,
                     idReturnPen = 1005, idUnhookIron = 1006, idTableWork = 1007,
                     idCalibrateTable = 1008, idTableIdle = 1009, idCalibrateXY = 1010,
                     idSafePosition = 1011, idIronLayer = 1012, idCleanBubbles = 1014,
                     idPause = 1015, idResume = 1016, idHookIron = 1017, idLeft = 1018,
                     idDown = 1019, idRight = 1020, idUp = 1021, idResetCut = 1022,
                     idResetTrim = 1023, idBuildZs = 1024, idMachineLog = 1028;

inline bool pumpUntil(const std::function<bool()>& condition, int milliseconds = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class controlFixture_t : public ::testing::Test {
 protected:
  controlEnvironment_t environment() {
    controlEnvironment_t e;
    e.makeDevice = [this](qvplatform::messageTarget_t* owner) {
      auto made = std::make_unique<fakeServiceDevice_t>(owner);
      device = made.get();
      ++devicesMade;
      return std::unique_ptr<serviceDevice_t>(std::move(made));
    };
    e.startLinkServer = [this] { ++serverStarts; };
    e.chooseMachine = [this](QWidget*, const std::vector<machineHostIDname_t>& machines) {
      offered = machines;
      return chooserAnswer;
    };
    e.askFeedLength = [this](QWidget*, int initial) {
      feedInitial = initial;
      return feedAnswer;
    };
    e.clock = [this] { return readClock(); };
    e.port = 4321;
    return e;
  }

  void open() {
    dialog = std::make_unique<qvmAccessDlg_t>(L"QVmove", environment());
    dialog->onInitDialog();
  }
  // A status in the mode arrives.
  void status(int mode) {
    device->setMode(mode);
    dialog->onDeviceNotification(notifyStatusReceived);
  }
  // One machine announced and chosen, paused for maintenance.
  void openPausedForMaintenance() {
    open();
    device->setMachines({{L"", 1001, L"First", 0, 0}});
    dialog->onDeviceNotification(notifyGreetingAccepted);
    status(5);
    device->clearSent();
  }
  // Runs queued messages (the device's notifications, the worker's end).
  void drain() { QCoreApplication::processEvents(); }
  bool waitForWorkerEnd() {
    return pumpUntil([&] { return !dialog->isOperationRunning(); }) &&
           (drain(), true);
  }
  std::vector<sentCommand_t> sentCodes(const std::string& kind) const {
    std::vector<sentCommand_t> found;
    for (const sentCommand_t& c : device->sent())
      if (c.kind == kind) found.push_back(c);
    return found;
  }
  bool isEnabled(int id) const { return findControl(dialog.get(), id)->isEnabled(); }
  void click(int id) { dialog->onButton(id); }

  void TearDown() override {
    // A test that failed while a worker waits on the clock lets the time run out, so that the
    // dialog's end does not wait for the worker for ever.
    if (dialog && !waitForWorkerEnd()) {
      now += 3600000;
      waitForWorkerEnd();
    }
    dialog.reset();
  }

  // The time the dialogs and the fake printer read. The reads of the workers (any thread but the
  // test's) are counted: a test moves the time on only once the wait it steps through has begun.
  uint32_t readClock() {
    if (std::this_thread::get_id() != testThread) ++workerClockReads;
    return now.load();
  }
  // True once the workers have read the clock twice more: a wait begun before this call has
  // taken its start by then.
  bool workerWaitsOnTheClock() {
    const int reads = workerClockReads.load();
    return pumpUntil([&] { return workerClockReads.load() >= reads + 2; });
  }

  qvtest::recordingPresenter_t presenter;
  qvtest::recordingChooser_t chooser;
  std::unique_ptr<qvmAccessDlg_t> dialog;
  fakeServiceDevice_t* device = nullptr;
  int devicesMade = 0;
  int serverStarts = 0;
  std::vector<machineHostIDname_t> offered;
  std::optional<machineHostIDname_t> chooserAnswer;
  std::optional<int> feedAnswer;
  int feedInitial = -1;
  std::atomic<uint32_t> now{1000};
  std::atomic<int> workerClockReads{0};
  const std::thread::id testThread = std::this_thread::get_id();
};

}  // namespace controltest
