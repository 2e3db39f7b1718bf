/*
 * Runs the emulated printer's connection class against a printer emulator over loopback TCP, and
 * checks that it reconnects, keeps its queued commands and delivers jobs whole. The fixture starts
 * an emulator for each test, startPrinter() connects a printer to it, and applyFault() makes the
 * emulator drop the connection or fall silent. Tests that depend on time-outs hand the printer a
 * clock of their own, so that they need not wait in real time. Progress is read from counters,
 * emulator state and the message log by polling with waitUntil().
 */
#include "qvmEmuComm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "emulatorJobStream.h"
#include "emulatorProcess.h"
#include "messageLog.h"
#include "printerEmulator.h"
#include "senderTestSupport.h"
#include "sharedNames.h"
#include "testEnvironment.h"
#include "testPorts.h"
#include "waitUntil.h"

using qvtest::waitUntil;

namespace {

// The emulated printer, counting its lost-connection notices.
class emulatedPrinter_t : public qvmEmuComm_t {
 public:
  emulatedPrinter_t(int32_t port, tickSource_t clock = tickSource_t())
      : qvmEmuComm_t(nullptr, nullptr, port, L"127.0.0.1", qvplatform::sharedCriticalSection_t(),
                     getBaseFolder(), nullptr, std::move(clock)) {
    setNotifyCallback([this](uint32_t code, basicComm_t*) {
      if (code == notifyEmulatedConnectionLost) ++lostNotices;
      return true;
    });
  }
  // The thread has to end here, while the notice counter and this class's overrides still exist;
  // the base destructor would run too late for that.
  ~emulatedPrinter_t() override { stopThread(); }

  // Atomic because the test polls it while the printer's notify callback may be adding to it.
  std::atomic<int> lostNotices{0};
};

// Members are destroyed in reverse order, so the printer goes before the emulator it is connected
// to.
struct QvmEmuComm : ::testing::Test {
  void SetUp() override {
    folder = qvtest::makeScratchDir("emulator");
    emulatorOptions_t options;
    // Port 0 lets the emulator take a free port, which startPrinter() then asks it for.
    options.port = 0;
    options.machine.machineNumber = 5150;
    options.machine.secondsPerLayer = 0.05;
    options.machine.removalSeconds = 0.2;
    options.logPath = (folder / "messages.log").string();
    emulator = std::make_unique<printerEmulator_t>(options);
    std::string problem;
    ASSERT_TRUE(emulator->start(&problem)) << problem;
  }
  void startPrinter(tickSource_t clock = tickSource_t()) {
    printer = std::make_unique<emulatedPrinter_t>(emulator->port(), std::move(clock));
    ASSERT_TRUE(printer->start());
    // Waiting for the machine number as well shows that a reply has been read, not only that the
    // connection opened.
    ASSERT_TRUE(
        waitUntil([&] { return printer->isConnected() && printer->getMachineNumber() == 5150; }));
  }
  // Replies keep arriving: the printer is reachable again.
  bool answersAgain() {
    // Asks for three replies beyond the present count: from 10 it waits until 13, so one late
    // reply does not pass for a working connection.
    const int before = printer->getCounters().repliesReceived;
    return waitUntil([&] {
      return printer->isConnected() && printer->getCounters().repliesReceived > before + 2;
    });
  }

  std::filesystem::path folder;
  std::unique_ptr<printerEmulator_t> emulator;
  std::unique_ptr<emulatedPrinter_t> printer;
};

TEST_F(QvmEmuComm, ReachesTheEmulatorAndNamesTheConnection) {
  startPrinter();
  EXPECT_EQ(printer->getConnectionText(),
            L"TCP/IP - Address: 127.0.0.1 Port: " + std::to_wstring(emulator->port()));
  EXPECT_EQ(printer->getDeviceKindName(), L"Emulation");
  // A second start is refused while the printer runs, and the count below shows that it opened no
  // further connection.
  EXPECT_FALSE(printer->start());
  EXPECT_EQ(emulator->connectionsAccepted(), 1);
}

TEST_F(QvmEmuComm, ALostConnectionIsNoticedWithCode119AndOpenedAgain) {
  startPrinter();
  ASSERT_TRUE(emulator->applyFault("drop"));
  ASSERT_TRUE(waitUntil([&] { return printer->lostNotices.load() >= 1; }));
  // The first connection and exactly one new one after the drop.
  EXPECT_TRUE(waitUntil([&] { return emulator->connectionsAccepted() == 2; }));
  EXPECT_TRUE(answersAgain());
  EXPECT_EQ(printer->getMachineNumber(), 5150);
}

TEST_F(QvmEmuComm, CommandsQueuedWhileTheConnectionIsDownGoOutOnceItIsBack) {
  startPrinter();
  // Set before the drop, so that the silence is already in force when the printer connects again.
  ASSERT_TRUE(emulator->applyFault("silent 0.5"));
  ASSERT_TRUE(emulator->applyFault("drop"));
  ASSERT_TRUE(waitUntil([&] { return printer->lostNotices.load() >= 1; }));
  printer->writeParam(17, 4711, 0, false);
  // The write was queued after the loss was noticed, so the value can only have arrived over a new
  // connection.
  EXPECT_TRUE(waitUntil([&] { return emulator->parameterMemory()[17] == 4711; }));
  EXPECT_TRUE(answersAgain());
}

TEST_F(QvmEmuComm, AMissingReplyOpensTheConnectionAgain) {
  // The printer's clock runs twenty times faster: its 5-second time-out takes 250 ms.
  const auto start = std::chrono::steady_clock::now();
  startPrinter([start] {
    return static_cast<uint32_t>(20 * std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
  });
  // The silence has to outlast the 250 ms that the time-out takes in real time, or no reply would
  // be missed.
  ASSERT_TRUE(emulator->applyFault("silent 1"));
  // Checked before the reconnect, to show that the missing reply led to it: this test never drops
  // the connection itself.
  ASSERT_TRUE(waitUntil([&] { return printer->getCounters().replyTimeouts >= 1; }));
  EXPECT_TRUE(waitUntil([&] { return emulator->connectionsAccepted() >= 2; }));
  EXPECT_TRUE(answersAgain());
}

TEST_F(QvmEmuComm, WithoutAnEmulatorItKeepsTryingOncePerPause) {
  // A port held for the test, where nothing listens: a stopped emulator's port could be taken
  // by a program beside this one, or meet the printer's own connect.
  const int port = qvtest::unusedTestPort();
  ASSERT_NE(port, 0);
  // Moves only when the test adds to it, which makes the number of attempts exact.
  std::atomic<uint32_t> clock{5};
  printer = std::make_unique<emulatedPrinter_t>(port, [&clock] { return clock.load(); });
  ASSERT_TRUE(printer->start());
  // The printer's clock stands still: the refused connect is not given up within the pause,
  // however much real time passes.
  for (int notices = 1; notices <= 2; ++notices) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The 200 ms that just passed must have added nothing: no notice yet in the first pass, still
    // one in the second.
    EXPECT_EQ(printer->lostNotices.load(), notices - 1);
    // One whole pause is added per pass, so the clock goes from 5 to 5 plus one pause, then plus
    // two, and each step must bring exactly one more notice.
    clock += qvmEmuComm_t::reconnectPauseMs;
    EXPECT_TRUE(waitUntil([&] { return printer->lostNotices.load() == notices; }));
  }
  EXPECT_FALSE(printer->isConnected());
}

TEST_F(QvmEmuComm, AJobReachesTheEmulatorWholeThroughDropsAndSilence) {
  for (const char* fault : {"", "drop after block 1", "drop before block 2", "silent 1 block 1"}) {
    SCOPED_TRACE(fault);
    // Called again for each fault, so that each pass has a new emulator whose connection count and
    // job state start afresh.
    SetUp();
    if (*fault) {
      // Set before the printer connects, so that it is in place before the first block is sent.
      ASSERT_TRUE(emulator->applyFault(fault));
    }
    // The printer's clock runs twenty times faster: its 5-second time-out takes 250 ms.
    const auto start = std::chrono::steady_clock::now();
    startPrinter([start] {
      return static_cast<uint32_t>(20 * std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count());
    });
    const std::filesystem::path job = folder / "cube.zs";
    std::filesystem::copy_file(qvtest::dataFile("zs_every_record.zs"), job);
    ASSERT_TRUE(printer->sendFile(job.wstring(), 0, 0, job.wstring(), 1, 1999, 0, 0, L""));
    machineJobState_t ended;
    // Keeps the state that satisfied the wait, so the layer check below looks at that same
    // snapshot.
    ASSERT_TRUE(waitUntil([&] {
      ended = emulator->jobState();
      return ended.modelEnded;
    }));
    EXPECT_EQ(ended.layersBuilt, 2);
    EXPECT_TRUE(waitUntil([&] { return printer->getQueue().empty(); }));
    const std::vector<messageLogEntry_t> entries =
        readMessageLog((folder / "messages.log").string());
    EXPECT_EQ(qvtest::compareMasked(
                  qvtest::withoutModelRequests(qvtest::maskedHexListingFile("zs_every_record.blocks.hex")),
                  qvtest::jobStreamInLog(entries)),
              "");
    // Even when a fault makes the printer send a block again, the emulator must have taken three
    // blocks in all, none of them twice.
    EXPECT_EQ(blocksTaken(entries).size(), 3u);
    if (*fault) {
      // Each of these faults costs the first connection; more than one reconnect is allowed.
      EXPECT_GE(emulator->connectionsAccepted(), 2);
    }
    // The printer goes first, so that it does not see its emulator vanish and start to reconnect.
    printer.reset();
    emulator.reset();
  }
}

}  // namespace
