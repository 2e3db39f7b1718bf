/*
 * Drives the link server's window by handing it messages one at a time and checks what follows in
 * the server log, the captions shown, the calls to logind and whether the window was destroyed.
 * The first fixture has a manager without an emulated printer; the second puts an emulator behind
 * it and keeps a job file unfinished, so that a model stays in reception as long as a test needs.
 * logind is replaced either by a recording class or by shell scripts found through PATH. A bus
 * signal is posted to the window, not handled at once, so a test sends it and then empties the
 * window's queue. The last test checks the parsing of monitor lines alone.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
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

// logind as the window sees it: the locks it was asked for, and the signals a test sends.
class recordingLogindBus_t : public logindBus_t {
 public:
  // Grants the lock and notes it as one string, so that a test can compare kind, mode, reason and
  // order at once: "inhibit sleep block: " followed by the reason.
  bool inhibit(const std::string& what, const std::string& mode, const std::string& why) override {
    std::lock_guard guard(mutex);
    calls.push_back("inhibit " + what + " " + mode + ": " + why);
    return true;
  }
  // A release carries no reason, so its entry is just "release sleep block".
  void release(const std::string& what, const std::string& mode) override {
    std::lock_guard guard(mutex);
    calls.push_back("release " + what + " " + mode);
  }
  // Keeps the callback for send(); a later call replaces the earlier one.
  void watchSignals(std::function<void(logindSignal_t)> signal) override {
    std::lock_guard guard(mutex);
    watcher = std::move(signal);
  }
  // Swapping under the mutex empties the record, so a call returns what came since the previous
  // one. Tests also use it to discard the calls of their preparation.
  std::vector<std::string> takeCalls() {
    std::lock_guard guard(mutex);
    std::vector<std::string> taken;
    taken.swap(calls);
    return taken;
  }
  // The callback is copied under the mutex but called outside it: should it come back into
  // inhibit() or release(), which lock the same non-recursive mutex, it would otherwise deadlock.
  // The ASSERT leaves this function alone; the calling test goes on.
  void send(logindSignal_t::kind_t kind, bool starting) {
    std::function<void(logindSignal_t)> signal;
    {
      std::lock_guard guard(mutex);
      signal = watcher;
    }
    ASSERT_TRUE(signal) << "nobody watches";
    signal({kind, starting});
  }
  // True announces the sleep, false the resume after it.
  void sendPrepareForSleep(bool sleeping) { send(logindSignal_t::kind_t::sleep, sleeping); }

 private:
  std::mutex mutex;
  std::vector<std::string> calls;
  std::function<void(logindSignal_t)> watcher;
};

// Handles what the bus posted to the window, as its loop would.
void handlePosted(linkServerWindow_t& window) {
  // Runs until the queue is empty, so messages posted during the handling are handled too, and
  // returns at once when there are none.
  qvplatform::windowMessage_t message;
  while (window.target().peek(message)) window.handle(message);
}

// The manager belongs to the fixture and the window to the test body, so the window is destroyed
// before the manager it refers to. The hooks write to the fields here, which therefore must
// outlive the window as well.
struct windowTest : ::testing::Test {
  qvmMasterManager_t manager{getBaseFolder(), masterDeviceFactory_t()};
  std::vector<std::pair<std::wstring, std::wstring>> shown;
  int serverStarts = 0;

  // The hooks still start the real socket server but count the starts, and collect what would be
  // shown to the user as pairs of caption and text.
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
    // Creation is handled before the window is returned, so a test begins with the server started
    // and serverStarts at 1.
    window->handle({WM_CREATE, 0, 0});
    return window;
  }

  // Reads the file afresh at each call, so text kept from an earlier call does not grow. A log
  // that can't be opened gives an empty string, in which no search succeeds.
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
    // While the lock is held the line is kept back from the file. The block ends before onTimer(),
    // which then writes it out.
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
  // The request alone doesn't touch the window; the timer tick finds it and closes.
  window->handle({qvplatform::WM_TIMER, scanTimerId, 0});
  EXPECT_TRUE(window->isDestroyed());
  EXPECT_NE(serverLog().find(" -> QVM-COMM: Closing due to qvUSB /c option\r\n"), std::string::npos);
  qvplatform::windowMessage_t message;
  // get() returns false for the quit request, which is what ends a message loop; true would mean
  // that some other message came first.
  EXPECT_FALSE(window->target().get(message)) << "the quit request follows";
  EXPECT_FALSE(takeCloseRequest()) << "the request was taken";
}

TEST_F(windowTest, TextMessagesAreShownInOrderOnce) {
  auto window = makeWindow();
  manager.postTextMessage(textMessage_t(L"PC2", L"ann", L"first"));
  manager.postTextMessage(textMessage_t(L"PC3", L"bob", L"second"));
  // One notification shows all the waiting messages, here two. The same notification repeated
  // below finds none left and shows nothing.
  window->handle({deviceNotificationMessage, notifyTextMessage, 0});
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].first, L"Message Received!");
  // rfind with position 0 can match only at the start, so this is a prefix test. The time after
  // "Received at: " differs from run to run and is left out of the comparison.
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
  // The empty text leaves its two surrounding pairs of line ends side by side, hence four in a
  // row. The message is still shown and is not taken for the end of the list.
  EXPECT_EQ(shown[0].second.rfind(L"Got message from ann on PC2:\n\n\n\nReceived at: ", 0), 0u);
  EXPECT_EQ(shown[1].second.rfind(L"Got message from bob on PC3:\n\nafter the empty one", 0), 0u);
}

TEST_F(windowTest, NotificationsOfNoDeviceAreIgnoredButTheControlCloseEndsIt) {
  auto window = makeWindow();
  window->handle({deviceNotificationMessage, notifyControlCloses, 0});
  EXPECT_FALSE(window->isDestroyed());
  // Any address but null will do as the sender. No basicComm_t lives there, so the handling of
  // this code must not look into the object.
  basicComm_t* someDevice = reinterpret_cast<basicComm_t*>(&manager);
  window->handle({deviceNotificationMessage, 0x10000 | notifyControlCloses,
                  reinterpret_cast<intptr_t>(someDevice)});
  EXPECT_TRUE(window->isDestroyed()) << "only the low 16 bits are the code";
  EXPECT_NE(serverLog().find(" -> QVM-COMM: Closing due to QVM-CONTROL request\r\n"),
            std::string::npos);
}

TEST_F(windowTest, TheHotKeyWritesTheCommunicationCheckToTheLog) {
  auto window = makeWindow();
  // The manager has no devices here, so the check comes down to one fixed sentence, which must
  // reach both the user and the log.
  window->handle({WM_HOTKEY, 1, 0});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, L"qvUSB Communication Check");
  EXPECT_EQ(shown[0].second, L"No USB devices are attached.");
  EXPECT_NE(serverLog().find("No USB devices are attached."), std::string::npos);
}

TEST_F(windowTest, EndOfSessionShutsDownInOrder) {
  auto window = makeWindow();
  // The 1 says that the session really ends; Windows sends 0 when the ending was called off.
  window->handle({WM_ENDSESSION, 1, 0});
  EXPECT_TRUE(window->isDestroyed());
  EXPECT_NE(serverLog().find("Closing because windows is shutting-down / logging-off"),
            std::string::npos);
}

TEST_F(windowTest, SleepShutsDownAndTheResumeStartsAgain) {
  auto owned = std::make_unique<recordingLogindBus_t>();
  // The window takes over the bus below, so the reference is taken before the move and is valid as
  // long as the window lives.
  recordingLogindBus_t& bus = *owned;
  auto window = makeWindow(std::move(owned));
  bus.sendPrepareForSleep(true);
  handlePosted(*window);
  EXPECT_NE(serverLog().find(" -> QVM-COMM: Closing qvUSB because the computer is going to stand-by / "
                             "hibernation\r\n"),
            std::string::npos);
  // Sleep closes the server but keeps the window, which has to receive the resume and start the
  // server again.
  EXPECT_FALSE(window->isDestroyed());
  EXPECT_EQ(serverStarts, 1);
  bus.sendPrepareForSleep(false);
  handlePosted(*window);
  EXPECT_EQ(serverStarts, 2);
  const std::string log = serverLog();
  // The inner search finds the closing line and the outer one starts from there, so the start
  // logged at creation doesn't count. Without a closing line the outer search begins at npos and
  // fails too.
  EXPECT_NE(log.find("QVusb sockets server started", log.find("stand-by / hibernation")), std::string::npos);
  EXPECT_TRUE(bus.takeCalls().empty()) << "no model, no lock";
}

// A printer of the emulator behind the manager, to which a job can be sent whose file is
// still being written: the printer keeps receiving it until the test writes the rest.
struct receivingPrinterTest : ::testing::Test {
  void SetUp() override {
    // Port 0 lets the system choose a free one; emulator->port() tells which, so the emulator must
    // be started before the factory's function uses it.
    options.port = 0;
    options.machine.machineNumber = 5151;
    options.machine.secondsPerLayer = 0.05;
    options.machine.removalSeconds = 0.2;
    emulator = std::make_unique<printerEmulator_t>(options);
    std::string problem;
    ASSERT_TRUE(emulator->start(&problem)) << problem;
    masterDeviceFactory_t factory;
    // The port comes from the running emulator, not from the number passed in. The function holds
    // the fixture's pointer, so the emulator must be there whenever the manager makes a device.
    factory.makeEmulated = [this](masterDeviceManager_t* manager, int32_t, const std::wstring& address,
                                  const qvplatform::sharedCriticalSection_t& lock) {
      return std::unique_ptr<qvmMasterDev_t>(std::make_unique<qvmEmuComm_t>(
          nullptr, manager, emulator->port(), address, lock, getBaseFolder(),
          masterDeviceFactory_t::makeClientGroup(manager, lock)));
    };
    manager = std::make_unique<qvmMasterManager_t>(getBaseFolder(), factory);
    manager->addEmulationAddress(L"127.0.0.1");
  }
  void TearDown() override {
    // TearDown also runs when an ASSERT in SetUp failed, and then there may be no manager yet.
    if (manager) manager->shutDown(L"");
  }

  // The window outlives the manager's shut-down in TearDown: until then the printers' threads
  // post their notices to it.
  linkServerWindow_t& makeWindow(std::unique_ptr<logindBus_t> bus, linkServerWindow_t::hooks_t hooks = {}) {
    // Unlike the helper of windowTest this doesn't send WM_CREATE; receiveModelIn() does.
    window = std::make_unique<linkServerWindow_t>(*manager, controlServerSettings_t(), std::move(hooks), std::move(bus));
    return *window;
  }

  // The window's printer, once it is connected.
  qvmMasterDev_t* connectedPrinter() {
    // Waits for the machine number as well as the connection. The result is null when the wait
    // runs out, and otherwise points to a device that the manager keeps.
    qvmMasterDev_t* printer = nullptr;
    qvtest::waitUntil([&] {
      manager->forEachDevice([&](qvmMasterDev_t& device) {
        if (device.isConnected() && device.getMachineNumber() == 5151) printer = &device;
      });
      return printer != nullptr;
    });
    return printer;
  }
  bool startGrowingJob(qvmMasterDev_t& printer) {
    // Cuts before the last '$', which the job file must contain: "a$b$c" would give "a$b" now and
    // "$c" in finishJob(). The printer thus lacks the end of the job and goes on receiving.
    const std::string firstPart = wholeJob.substr(0, wholeJob.rfind('$'));
    qvtest::writeFileBytes(job, qvtest::bytes_t(firstPart.begin(), firstPart.end()));
    // The file has to exist before it is sent. A refused send returns false at once, without
    // waiting for a reception that can't begin.
    return printer.sendFile(job.wstring(), 0, 0, job.wstring(), 1, 1999, 0, 0, L"") &&
           qvtest::waitUntil([&] { return manager->isReceivingModel(); });
  }
  // Creates the window, sends its printer the growing job and lets a tick see it.
  ::testing::AssertionResult receiveModelIn(linkServerWindow_t& window) {
    window.handle({WM_CREATE, 0, 0});
    qvmMasterDev_t* printer = connectedPrinter();
    if (printer == nullptr) return ::testing::AssertionFailure() << "no printer";
    if (!startGrowingJob(*printer)) return ::testing::AssertionFailure() << "no model received";
    // The window looks at the reception on its timer tick, so without this one it would not have
    // taken the locks yet.
    window.handle({qvplatform::WM_TIMER, scanTimerId, 0});
    return ::testing::AssertionSuccess();
  }
  // Appends to the same file the sender is reading, then waits until the manager reports the
  // reception over. The locks are still held at that point; they go with the next tick.
  bool finishJob() {
    const std::string rest = wholeJob.substr(wholeJob.rfind('$'));
    qvtest::appendFileBytes(job, qvtest::bytes_t(rest.begin(), rest.end()));
    return qvtest::waitUntil([&] { return !manager->isReceivingModel(); });
  }

  const std::string wholeJob = qvtest::readFileText(qvtest::dataFile("zs_every_record.zs"));
  const std::filesystem::path job = qvtest::makeScratchDir("session") / "growing.zs";
  emulatorOptions_t options;
  // Members are destroyed from the last to the first: the window, then the manager it refers to,
  // then the emulator the manager's devices talk to. Keep this order.
  std::unique_ptr<printerEmulator_t> emulator;
  std::unique_ptr<qvmMasterManager_t> manager;
  std::unique_ptr<linkServerWindow_t> window;
};

// The block and delay locks are held while a printer receives a model, and let go once it is
// done.
TEST_F(receivingPrinterTest, LocksAreHeldAroundAReceivedModel) {
  auto owned = std::make_unique<recordingLogindBus_t>();
  recordingLogindBus_t& bus = *owned;
  linkServerWindow_t& window = makeWindow(std::move(owned));
  ASSERT_TRUE(receiveModelIn(window));
  // Two things are locked in two modes, which makes four calls. The comparison includes their
  // order: both block locks before the delay locks, sleep before shutdown in each pair.
  EXPECT_EQ(bus.takeCalls(), (std::vector<std::string>{"inhibit sleep block: " + std::string(kSleepInhibitReason),
                                                       "inhibit shutdown block: " + std::string(kShutdownInhibitReason),
                                                       "inhibit sleep delay: " + std::string(kSleepInhibitReason),
                                                       "inhibit shutdown delay: " + std::string(kShutdownInhibitReason)}));
  window.handle({qvplatform::WM_TIMER, scanTimerId, 0});
  EXPECT_TRUE(bus.takeCalls().empty()) << "held, not taken again";

  ASSERT_TRUE(finishJob());
  window.handle({qvplatform::WM_TIMER, scanTimerId, 0});
  EXPECT_EQ(bus.takeCalls(), (std::vector<std::string>{"release sleep block", "release shutdown block",
                                                       "release sleep delay", "release shutdown delay"}));
}

// A shut-down that goes ahead while a model is received ends the server in order, then lets
// logind go on.
TEST_F(receivingPrinterTest, AShutDownGoingAheadEndsTheServerThenLetsGoOfTheLocks) {
  auto owned = std::make_unique<recordingLogindBus_t>();
  recordingLogindBus_t& bus = *owned;
  linkServerWindow_t& window = makeWindow(std::move(owned));
  ASSERT_TRUE(receiveModelIn(window));
  // Drops the four inhibit calls, so that the last comparison sees the releases alone.
  bus.takeCalls();
  bus.send(logindSignal_t::kind_t::shutdown, false);
  handlePosted(window);
  EXPECT_FALSE(window.isDestroyed()) << "a shut-down called off changes nothing";
  bus.send(logindSignal_t::kind_t::shutdown, true);
  handlePosted(window);
  EXPECT_TRUE(window.isDestroyed());
  // The job file was never finished, so it is the shut-down that ended the reception.
  EXPECT_FALSE(manager->isReceivingModel());
  EXPECT_EQ(bus.takeCalls(), (std::vector<std::string>{"release sleep block", "release shutdown block",
                                                       "release sleep delay", "release shutdown delay"}));
}

// systemd-inhibit and gdbus as the link server starts them, standing in for logind on a bus of
// the test's own: each lock notes when it is taken and when it is let go, and whether the
// server had closed by then; the monitor prints what the test writes to its FIFO.
class standInLogind_t {
 public:
  explicit standInLogind_t(const std::filesystem::path& serverLog) : folder(qvtest::makeScratchDir("logind")) {
    // Notes the lock, then sits in cat until its standard input is closed, which is how the lock
    // is let go. Only then does it search the server log for the closing text. With --what=sleep
    // and --mode=delay it writes "take sleep delay" and later "let go sleep delay", with " after
    // the shut-down" added if the text was there.
    writeProgram("systemd-inhibit",
                 "#!/bin/sh\n"
                 "what= mode=\n"
                 "for argument; do\n"
                 "  case \"$argument\" in --what=*) what=${argument#--what=} ;; --mode=*) mode=${argument#--mode=} ;; esac\n"
                 "done\n"
                 "echo \"take $what $mode\" >> \"$QV_STANDIN_LOG\"\n"
                 "cat > /dev/null\n"
                 "closed=\n"
                 "grep -q -F \"$QV_STANDIN_CLOSED\" \"$QV_STANDIN_SERVER_LOG\" 2>/dev/null && closed=' after the shut-down'\n"
                 "echo \"let go $what $mode$closed\" >> \"$QV_STANDIN_LOG\"\n");
    // Notes its arguments, then becomes a cat on the FIFO: it blocks until the test opens the
    // writing end and finishes when that is closed.
    writeProgram("gdbus",
                 "#!/bin/sh\n"
                 "echo \"watch $*\" >> \"$QV_STANDIN_LOG\"\n"
                 "exec cat \"$QV_STANDIN_SIGNALS\"\n");
    // A plain empty file: the bus address names an existing path, but no bus answers there, so the
    // computer's own system bus stays out of the test.
    qvtest::writeFileBytes(folder / "bus", {});
    ::mkfifo((folder / "signals").c_str(), 0600);
    // The folder comes first, so the two scripts are found before installed programs of the same
    // name. The rest of the path is kept because the scripts need cat and grep.
    keep("PATH", (folder.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")).c_str());
    keep("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (folder / "bus").string()).c_str());
    keep("QV_STANDIN_LOG", (folder / "log").c_str());
    keep("QV_STANDIN_SIGNALS", (folder / "signals").c_str());
    keep("QV_STANDIN_SERVER_LOG", serverLog.c_str());
    // Must match the wording the server logs when it closes for a sleep; grep -F takes it as plain
    // text. Otherwise the scripts would never add " after the shut-down".
    keep("QV_STANDIN_CLOSED", "Closing qvUSB because the computer is going to stand-by");
  }
  ~standInLogind_t() {
    // Closing the writing end gives the monitor's cat its end of file. Then the environment is put
    // back, and a variable that was not set before is removed, not left empty.
    if (signals >= 0) ::close(signals);
    for (const auto& [name, value] : saved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  std::string log() const { return qvtest::readFileText(folder / "log"); }
  // The monitor reads the line once it has opened its FIFO.
  bool send(const std::string& line) {
    if (signals < 0) {
      qvtest::waitUntil([&] {
        // A non-blocking open for writing fails while nobody reads the FIFO, so it is tried again
        // until the monitor is there. The descriptor stays open between calls, since closing it
        // would end the monitor, and O_CLOEXEC keeps it out of programs started later, which would
        // hold the FIFO open.
        signals = ::open((folder / "signals").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return signals >= 0;
      });
    }
    const std::string text = line + "\n";
    // A partly written line counts as a failure.
    return signals >= 0 && ::write(signals, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

 private:
  void writeProgram(const std::string& name, const std::string& text) {
    qvtest::writeFileBytes(folder / name, qvtest::bytes_t(text.begin(), text.end()));
    // The scripts are started by name through PATH, so they need the right to execute.
    std::filesystem::permissions(folder / name, std::filesystem::perms::owner_all);
  }
  void keep(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before setenv, which may invalidate the pointer from getenv. An
    // empty optional stands for a variable that was not set, as distinct from one set to nothing.
    saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value, 1);
  }

  std::filesystem::path folder;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  int signals = -1;
};

// A suspend that goes ahead while a model is received waits on the delay locks, which are let
// go only once the server has shut down.
TEST_F(receivingPrinterTest, OnAStandInBusASuspendWaitsForTheShutDown) {
  // Must come before makeLogindBus(): the programs that the bus starts inherit PATH and the other
  // variables from this process.
  standInLogind_t logind(qvplatform::utf8FromWide(getProgramLogPath()));
  linkServerWindow_t::hooks_t hooks;
  hooks.startSocketServer = [this] { manager->startSocketServer(); };
  linkServerWindow_t& window = makeWindow(makeLogindBus(), hooks);
  ASSERT_TRUE(receiveModelIn(window));
  const std::vector<std::string> taken = {"take sleep block", "take shutdown block", "take sleep delay",
                                          "take shutdown delay"};
  // Reads the log again at each call, because the scripts append to it from processes of their
  // own.
  const auto shows = [&](const std::string& text) { return logind.log().find(text) != std::string::npos; };
  // Four separate processes write these lines, so their order isn't fixed and each is looked for
  // on its own.
  EXPECT_TRUE(qvtest::waitUntil([&] {
    return std::all_of(taken.begin(), taken.end(), shows);
  })) << logind.log();
  EXPECT_TRUE(shows("watch monitor --system --dest org.freedesktop.login1 --object-path /org/freedesktop/login1"))
      << logind.log();

  ASSERT_TRUE(logind.send("/org/freedesktop/login1: org.freedesktop.login1.Manager.PrepareForSleep (true,)"));
  // What the bus posted, without the timer's ticks, which let go of the locks of a model no
  // longer received on their own.
  EXPECT_TRUE(qvtest::waitUntil([&] {
    // The window is served from this thread, so the wait itself has to pass on the posted
    // messages; with a plain wait the sleep signal would never be handled.
    qvplatform::windowMessage_t message;
    while (window.target().peek(message))
      if (message.message != qvplatform::WM_TIMER) window.handle(message);
    return shows("let go sleep delay") && shows("let go shutdown delay");
  })) << logind.log();
  // The wait above is content with "let go sleep delay" with or without the ending, so it is these
  // two checks that prove the order: the closing line was in the server log before the lock went.
  EXPECT_TRUE(shows("let go sleep delay after the shut-down")) << logind.log();
  EXPECT_TRUE(shows("let go shutdown delay after the shut-down")) << logind.log();
  EXPECT_FALSE(window.isDestroyed());
}

TEST(logindMonitorLines, OnlyPrepareForSleepAndShutdownCount) {
  using kind = logindSignal_t::kind_t;
  // The lines without a signal are a heading about the bus name, a signal cut off before its
  // argument, and another signal of the same manager. The cut one shows that the name alone isn't
  // enough: true or false must follow.
  const std::pair<const char*, std::optional<logindSignal_t>> lines[] = {
      {"/org/freedesktop/login1: org.freedesktop.login1.Manager.PrepareForSleep (true,)", logindSignal_t{kind::sleep, true}},
      {"/org/freedesktop/login1: org.freedesktop.login1.Manager.PrepareForSleep (false,)", logindSignal_t{kind::sleep, false}},
      {"/org/freedesktop/login1: org.freedesktop.login1.Manager.PrepareForShutdown (true,)",
       logindSignal_t{kind::shutdown, true}},
      {"/org/freedesktop/login1: org.freedesktop.login1.Manager.PrepareForShutdown (false,)",
       logindSignal_t{kind::shutdown, false}},
      {"The name org.freedesktop.login1 is owned by :1.3", std::nullopt},
      {"org.freedesktop.login1.Manager.PrepareForSleep (", std::nullopt},
      {"/org/freedesktop/login1: org.freedesktop.login1.Manager.SessionNew ('3', objectpath '/x')", std::nullopt},
  };
  for (const auto& [line, expected] : lines) EXPECT_EQ(logindSignalOf(line), expected) << line;
}
