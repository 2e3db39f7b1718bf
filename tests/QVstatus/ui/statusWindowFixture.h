#pragma once
// A status window on fake printers: devices that never reach a server and whose state the
// test sets, pages that count what the window asks of them, a recording tray and boxes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "guiFakes.h"
#include "qvmClientDev.h"
#include "statusDlg.h"
#include "systemInfo.h"
#include "testEnvironment.h"
#include "textEncoding.h"

namespace statustest {

class fakePrinter_t : public qvmClientDev_t {
 public:
  fakePrinter_t(qvplatform::messageTarget_t* window, const qvplatform::sharedCriticalSection_t& lock)
      : qvmClientDev_t(window, lock, qvtest::makeScratchDir("base").wstring(),
                       statusProgramClientVersion) {}
  // Never reaches a server: the test says what it would have learnt.
  bool start() override { return true; }

  void comeOnline(int32_t number, const std::wstring& name) {
    {
      qvplatform::scopedLock_t guard(lock);
      connectionState = 1;
    }
    setMachineNumber(number);
    setMachineName(name);
  }
  void setErrorByte(uint8_t error) { setStatus(error, 0); }
  // A status with the error byte and, when pauseCode is not 0, a paused model that says why
  // (firmware 1032 on, as its usage record tells).
  void setStatus(uint8_t error, uint8_t pauseCode) {
    messageBuffer_t status(64);
    status.appendByte(1);
    for (int i = 0; i < statusRecordSize; ++i) {
      uint8_t value = 0;
      if (i == 48) value = error;
      if (pauseCode != 0 && i == 13) value = 0x02;  // flags 0x200: a model is active
      if (pauseCode != 0 && i == 50) value = 2;     // paused
      if (i == 34) value = pauseCode;
      status.appendByte(value);
    }
    machineRecords().storeStatus(status);
    messageBuffer_t usage(64);
    usage.appendByte(11);
    for (int i = 0; i < usageRecordSize; ++i) usage.appendByte(i == 6 ? 0x08 : i == 7 ? 0x04 : 0);
    machineRecords().storeUsage(usage);
  }
};

inline fileSendParams_t job(const std::wstring& model, const std::wstring& owner, int media = 0) {
  fileSendParams_t made(L"C:\\jobs\\" + model + L".zs", 1, 100, 0, 0, L"C:\\models\\" + model + L".qvm",
                        2, 0, owner);
  made.mediaLeftAfterJob = media;
  return made;
}

class countingInfoPage_t : public buildStatusDlg_t {
 public:
  using buildStatusDlg_t::buildStatusDlg_t;
  void showStatus() override { ++statusShown; }
  void showSilent() override { ++silentShown; }
  void showNotConnected() override { ++notConnectedShown; }
  void runCheckPenDialog() override { ++checkPenRuns; }
  int statusShown = 0;
  int silentShown = 0;
  int notConnectedShown = 0;
  int checkPenRuns = 0;
};

class countingQueuePage_t : public queueStatusDlg_t {
 public:
  using queueStatusDlg_t::queueStatusDlg_t;
  void refill() override { ++refills; }
  void showNotOwnerBox() override { ++notOwnerBoxes; }
  int refills = 0;
  int notOwnerBoxes = 0;
};

class statusWindowTest : public ::testing::Test {
 protected:
  statusWindowTest()
      : resources(resourceLibrary_t::inProgramFolder(L"libstatusRes.so")),
        profile(qvplatform::applicationProfile_t(L"QVstatus")) {
    resultsPath = qvplatform::wideFromUtf8(
        (qvtest::makeScratchDir("results") / "Machines Search Results.txt").string());
  }
  ~statusWindowTest() override { window.reset(); }

  // The window as a start with these arguments leaves it; start() is the test's to call.
  statusDlg_t& make(const statusArguments_t& arguments = {}) {
    profile.writeChosenMachine(arguments);
    statusDlgSetup_t setup;
    setup.resources = &resources;
    setup.tray = &tray;
    setup.profile = profile;
    setup.closeEvent = closeEvent;
    setup.port = unusedPort;
    setup.searchListPath = qvplatform::wideFromUtf8((qvtest::scratchHome() / "no-list.txt").string());
    setup.resultsPath = resultsPath;
    setup.optionsLibraryPath = optionsLibraryPath;
    setup.lookups = lookupsForWindow;
    setup.makeDevice = [](qvplatform::messageTarget_t* target, const qvplatform::sharedCriticalSection_t& lock) {
      return std::unique_ptr<qvmClientDev_t>(new fakePrinter_t(target, lock));
    };
    setup.makePrinterInfoPage = [this](qvmClientManager_t* manager) {
      return info = new countingInfoPage_t(manager, nullptr, &resources);
    };
    setup.makeQueuePage = [this](qvmClientManager_t* manager) {
      return queue = new countingQueuePage_t(manager, nullptr, &resources);
    };
    window = std::make_unique<statusDlg_t>(std::move(setup));
    return *window;
  }

  // A printer the window holds, online, selected or not.
  fakePrinter_t* addPrinter(const std::wstring& host, int32_t number, const std::wstring& name,
                            bool selectIt) {
    auto* printer = static_cast<fakePrinter_t*>(window->getManager().connectMachine(
        std::unique_ptr<qvmClientDev_t>(new fakePrinter_t(&window->messageTarget(),
                                                          window->getManager().getLock())),
        host, number, false, unusedPort, selectIt));
    printer->comeOnline(number, name);
    return printer;
  }

  resourceLibrary_t resources;
  statusProfile_t profile;
  qvtest::recordingTrayIcon_t tray;
  qvtest::recordingPresenter_t presenter;
  countingInfoPage_t* info = nullptr;
  countingQueuePage_t* queue = nullptr;
  std::wstring resultsPath;
  std::wstring optionsLibraryPath = L"/nonexistent/libqvmNetworkOptions.so";
  // Nobody listens there: the window's own searches end at once without a printer.
  int32_t unusedPort = 1;
  qvplatform::namedSystemEvent_t* closeEvent = nullptr;
  // Null: the program's.
  hostLookups_t* lookupsForWindow = nullptr;
  std::unique_ptr<statusDlg_t> window;
};

}  // namespace statustest
