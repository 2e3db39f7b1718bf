#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "fakeUsbPrinter.h"
#include "linkServerWindow.h"
#include "printerEmulator.h"
#include "qvmEmuComm.h"
#include "qvmMasterManager.h"
#include "registryValues.h"
#include "senderTestSupport.h"
#include "sharedNames.h"
#include "testEnvironment.h"
#include "textEncoding.h"

using namespace qvusb;

namespace {

// logind as the window sees it: the locks it was asked for, and the sleep signals a test sends.
class recordingLogindBus_t : public logindBus_t {
 public:
  bool inhibit(const std::string& what, const std::string& why) override {
    std::lock_guard guard(mutex);
    calls.push_back("inhibit " + what + ": " + why);
    return true;
  }
  void release(const std::string& what) override {
    std::lock_guard guard(mutex);
    calls.push_back("release " + what);
  }
  void watchPrepareForSleep(std::function<void(bool)> signal) override {
    std::lock_guard guard(mutex);
    prepareForSleep = std::move(signal);
  }
  std::vector<std::string> takeCalls() {
    std::lock_guard guard(mutex);
    std::vector<std::string> taken;
    taken.swap(calls);
    return taken;
  }
  void sendPrepareForSleep(bool sleeping) {
    std::function<void(bool)> signal;
    {
      std::lock_guard guard(mutex);
      signal = prepareForSleep;
    }
    ASSERT_TRUE(signal) << "nobody watches";
    signal(sleeping);
  }

 private:
  std::mutex mutex;
  std::vector<std::string> calls;
  std::function<void(bool)> prepareForSleep;
};

// Handles what the bus posted to the window, as its loop would.
void handlePosted(linkServerWindow_t& window) {
  qvplatform::windowMessage_t message;
  while (window.target().peek(message)) window.handle(message);
}

struct windowTest : ::testing::Test {
  qvmMasterManager_t manager{getBaseFolder(), masterDeviceFactory_t()};
  std::vector<std::pair<std::wstring, std::wstring>> shown;
  int serverStarts = 0;

  std::unique_ptr<linkServerWindow_t> makeWindow(std::unique_ptr<logindBus_t> bus = nullptr) {
    linkServerWindow_t::hooks_t hooks;
    hooks.startSocketServer = [this] {
      ++serverStarts;
      manager.startSocketServer();
    };
    hooks.show = [this](const std::wstring& caption, const std::wstring& text) {
      shown.emplace_back(caption, text);
    };
    auto window = std::make_unique<linkServerWindow_t>(manager, controlServerSettings_t(), hooks,
                                                       std::move(bus));
    window->handle({WM_CREATE, 0, 0});
    return window;
  }

  std::string serverLog() {
    std::ifstream in(qvplatform::utf8FromWide(getProgramLogPath()), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

}  // namespace

TEST_F(windowTest, CreationStartsTheServerAndATimerTickWithoutACloseRequestKeepsItRunning) {
  auto window = makeWindow();
  EXPECT_EQ(serverStarts, 1);
  EXPECT_NE(serverLog().find(" -> QVusb sockets server started, version: 2.21 "), std::string::npos);
  window->handle({qvplatform::WM_TIMER, scanTimerId, 0});
  EXPECT_FALSE(window->isDestroyed());
}

TEST_F(windowTest, AServerLogLineWrittenUnderTheLockReachesTheFileAfterIt) {
  auto window = makeWindow();
  {
    qvplatform::scopedLock_t guard(manager.getLock());
    manager.writeLog(L"written under the lock\r\n");
    EXPECT_EQ(serverLog().find("written under the lock"), std::string::npos);
  }
  manager.onTimer();
  EXPECT_NE(serverLog().find(" -> written under the lock\r\n"), std::string::npos);
}

TEST_F(windowTest, ACloseRequestEndsTheLoopOnTheNextTick) {
  auto window = makeWindow();
  requestRunningInstanceToClose(false);
  window->handle({qvplatform::WM_TIMER, scanTimerId, 0});
  EXPECT_TRUE(window->isDestroyed());
  EXPECT_NE(serverLog().find(" -> QVM-COMM: Closing due to qvUSB /c option\r\n"), std::string::npos);
  qvplatform::windowMessage_t message;
  EXPECT_FALSE(window->target().get(message)) << "the quit request follows";
  EXPECT_FALSE(takeCloseRequest()) << "the request was taken";
}

TEST_F(windowTest, TextMessagesAreShownInOrderOnce) {
  auto window = makeWindow();
  manager.postTextMessage(textMessage_t(L"PC2", L"ann", L"first"));
  manager.postTextMessage(textMessage_t(L"PC3", L"bob", L"second"));
  window->handle({deviceNotificationMessage, notifyTextMessage, 0});
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].first, L"Message Received!");
  EXPECT_EQ(shown[0].second.rfind(L"Got message from ann on PC2:\n\nfirst\n\nReceived at: ", 0), 0u);
  EXPECT_EQ(shown[1].second.rfind(L"Got message from bob on PC3:\n\nsecond", 0), 0u);
  window->handle({deviceNotificationMessage, notifyTextMessage, 0});
  EXPECT_EQ(shown.size(), 2u);
}

TEST_F(windowTest, AnEmptyTextMessageDoesNotHoldBackTheOnesBehindIt) {
  auto window = makeWindow();
  manager.postTextMessage(textMessage_t(L"PC2", L"ann", L""));
  manager.postTextMessage(textMessage_t(L"PC3", L"bob", L"after the empty one"));
  window->handle({deviceNotificationMessage, notifyTextMessage, 0});
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].second.rfind(L"Got message from ann on PC2:\n\n\n\nReceived at: ", 0), 0u);
  EXPECT_EQ(shown[1].second.rfind(L"Got message from bob on PC3:\n\nafter the empty one", 0), 0u);
}

TEST_F(windowTest, NotificationsOfNoDeviceAreIgnoredButTheControlCloseEndsIt) {
  auto window = makeWindow();
  window->handle({deviceNotificationMessage, notifyControlCloses, 0});
  EXPECT_FALSE(window->isDestroyed());
  basicComm_t* someDevice = reinterpret_cast<basicComm_t*>(&manager);
  window->handle({deviceNotificationMessage, 0x10000 | notifyControlCloses,
                  reinterpret_cast<intptr_t>(someDevice)});
  EXPECT_TRUE(window->isDestroyed()) << "only the low 16 bits are the code";
  EXPECT_NE(serverLog().find(" -> QVM-COMM: Closing due to QVM-CONTROL request\r\n"),
            std::string::npos);
}

TEST_F(windowTest, TheHotKeyWritesTheCommunicationCheckToTheLog) {
  auto window = makeWindow();
  window->handle({WM_HOTKEY, 1, 0});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, L"qvUSB Communication Check");
  EXPECT_EQ(shown[0].second, L"No USB devices are attached.");
  EXPECT_NE(serverLog().find("No USB devices are attached."), std::string::npos);
}

TEST_F(windowTest, EndOfSessionShutsDownInOrder) {
  auto window = makeWindow();
  window->handle({WM_ENDSESSION, 1, 0});
  EXPECT_TRUE(window->isDestroyed());
  EXPECT_NE(serverLog().find("Closing because windows is shutting-down / logging-off"),
            std::string::npos);
}

TEST_F(windowTest, SleepShutsDownAndTheResumeStartsAgain) {
  auto owned = std::make_unique<recordingLogindBus_t>();
  recordingLogindBus_t& bus = *owned;
  auto window = makeWindow(std::move(owned));
  bus.sendPrepareForSleep(true);
  handlePosted(*window);
  EXPECT_NE(serverLog().find(" -> QVM-COMM: Closing qvUSB because the computer is going to stand-by / "
                             "hibernation\r\n"),
            std::string::npos);
  EXPECT_FALSE(window->isDestroyed());
  EXPECT_EQ(serverStarts, 1);
  bus.sendPrepareForSleep(false);
  handlePosted(*window);
  EXPECT_EQ(serverStarts, 2);
  const std::string log = serverLog();
  EXPECT_NE(log.find("QVusb sockets server started", log.find("stand-by / hibernation")), std::string::npos);
  EXPECT_TRUE(bus.takeCalls().empty()) << "no model, no lock";
}

// Both locks are held while a printer receives a model, and let go once it is done.
TEST(windowSession, LocksAreHeldAroundAReceivedModel) {
  const auto folder = qvtest::makeScratchDir("session");
  emulatorOptions_t options;
  options.port = 0;
  options.machine.machineNumber = 5151;
  options.machine.secondsPerLayer = 0.05;
  options.machine.removalSeconds = 0.2;
  printerEmulator_t emulator(options);
  std::string problem;
  ASSERT_TRUE(emulator.start(&problem)) << problem;
  masterDeviceFactory_t factory;
  factory.makeEmulated = [&emulator](masterDeviceManager_t* manager, int32_t, const std::wstring& address,
                                     const qvplatform::sharedCriticalSection_t& lock) {
    return std::unique_ptr<qvmMasterDev_t>(std::make_unique<qvmEmuComm_t>(
        nullptr, manager, emulator.port(), address, lock, getBaseFolder(),
        masterDeviceFactory_t::makeClientGroup(manager, lock)));
  };
  qvmMasterManager_t manager(getBaseFolder(), factory);
  manager.addEmulationAddress(L"127.0.0.1");
  auto owned = std::make_unique<recordingLogindBus_t>();
  recordingLogindBus_t& bus = *owned;
  linkServerWindow_t window(manager, controlServerSettings_t(), {}, std::move(owned));
  window.handle({WM_CREATE, 0, 0});
  qvmMasterDev_t* printer = nullptr;
  ASSERT_TRUE(qvtest::waitUntil([&] {
    manager.forEachDevice([&](qvmMasterDev_t& device) {
      if (device.isConnected() && device.getMachineNumber() == 5151) printer = &device;
    });
    return printer != nullptr;
  }));

  // The job file is still being written: the printer keeps receiving it.
  const std::string whole = qvtest::readFileText(qvtest::dataFile("zs_every_record.zs"));
  const auto job = folder / "growing.zs";
  const std::string firstPart = whole.substr(0, whole.rfind('$'));
  qvtest::writeFileBytes(job, qvtest::bytes_t(firstPart.begin(), firstPart.end()));
  ASSERT_TRUE(printer->sendFile(job.wstring(), 0, 0, job.wstring(), 1, 1999, 0, 0, L""));
  ASSERT_TRUE(qvtest::waitUntil([&] { return manager.isReceivingModel(); }));
  window.handle({qvplatform::WM_TIMER, scanTimerId, 0});
  EXPECT_EQ(bus.takeCalls(), (std::vector<std::string>{"inhibit sleep: " + std::string(kSleepInhibitReason),
                                                       "inhibit shutdown: " + std::string(kShutdownInhibitReason)}));
  window.handle({qvplatform::WM_TIMER, scanTimerId, 0});
  EXPECT_TRUE(bus.takeCalls().empty()) << "held, not taken again";

  const std::string rest = whole.substr(firstPart.size());
  qvtest::appendFileBytes(job, qvtest::bytes_t(rest.begin(), rest.end()));
  ASSERT_TRUE(qvtest::waitUntil([&] { return !manager.isReceivingModel(); }));
  window.handle({qvplatform::WM_TIMER, scanTimerId, 0});
  EXPECT_EQ(bus.takeCalls(), (std::vector<std::string>{"release sleep", "release shutdown"}));
  manager.shutDown(L"");
}

TEST(logindMonitorLines, OnlyPrepareForSleepCounts) {
  EXPECT_EQ(prepareForSleepSignal("/org/freedesktop/login1: org.freedesktop.login1.Manager.PrepareForSleep (true,)"),
            std::optional<bool>(true));
  EXPECT_EQ(prepareForSleepSignal("/org/freedesktop/login1: org.freedesktop.login1.Manager.PrepareForSleep (false,)"),
            std::optional<bool>(false));
  EXPECT_EQ(prepareForSleepSignal("/org/freedesktop/login1: org.freedesktop.login1.Manager.PrepareForShutdown (true,)"),
            std::nullopt);
  EXPECT_EQ(prepareForSleepSignal("The name org.freedesktop.login1 is owned by :1.3"), std::nullopt);
  EXPECT_EQ(prepareForSleepSignal("org.freedesktop.login1.Manager.PrepareForSleep ("), std::nullopt);
}
