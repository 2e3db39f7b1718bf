/*
 * Runs the printer emulator and a client against each other over a real TCP connection on the
 * loopback address. Each test starts the emulator first, because the client needs its port. The
 * client is either a tcpDevice_t, which polls and sends jobs by itself, or a bare transport when a
 * test must control single messages. Faults are injected through applyFault or the control file.
 * Results are read from the device, from the emulator's state and from the message log, mostly by
 * polling with waitUntil since both sides run on their own.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "emulatorProcess.h"
#include "messageLog.h"
#include "printerEmulator.h"
#include "tcpDevice.h"
#include "testEnvironment.h"
#include "waitUntil.h"

using qvtest::waitUntil;

namespace {

using qvtest::bytes_t;
using qvtest::tcpDevice_t;

// Members are destroyed in reverse order of declaration, so the device goes before the emulator it
// talks to. Keep the device declared last.
struct EmulatorOverTcp : ::testing::Test {
  // The assertion needs a function that returns void, and its failure leaves only this helper and
  // not the calling test.
  void startEmulator(double secondsPerLayer = 0.02, double removalSeconds = -1) {
    folder =
        qvtest::makeScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    emulatorOptions_t options;
    // Port 0 lets the system pick a free port. The real number is read back through port(), so
    // nothing depends on a fixed port being free.
    options.port = 0;
    options.machine.machineNumber = 4242;
    options.machine.secondsPerLayer = secondsPerLayer;
    options.machine.removalSeconds = removalSeconds;
    options.logPath = (folder / "messages.log").string();
    options.controlPath = (folder / "control.txt").string();
    emulator = std::make_unique<printerEmulator_t>(options);
    std::string problem;
    ASSERT_TRUE(emulator->start(&problem)) << problem;
  }
  // Needs a running emulator. A test may hand in its own clock to change how fast the device's
  // time runs. The wait ends when the machine number set in startEmulator has come back, so a test
  // goes on only after a first reply.
  void startDevice(tickSource_t clock = tickSource_t()) {
    device = std::make_unique<tcpDevice_t>(emulator->port(), std::move(clock));
    device->start();
    ASSERT_TRUE(waitUntil([&] { return device->getMachineNumber() == 4242; }));
  }
  // The file is read anew on each call, so a condition polled by waitUntil sees entries as they
  // are added.
  std::vector<messageLogEntry_t> log() const {
    return readMessageLog((folder / "messages.log").string());
  }
  bool logHas(const std::string& text) const {
    for (const messageLogEntry_t& entry : log()) {
      if (entry.text.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::filesystem::path folder;
  std::unique_ptr<printerEmulator_t> emulator;
  std::unique_ptr<tcpDevice_t> device;
};

// Three layers and the end block make four blocks, counted from 0 in fault lines. The header is
// not among them: sendJob gets only the name and these blocks, yet the header has its own answer.
std::vector<bytes_t> threeLayerJob() {
  return {qvtest::oneLayerBlock(1), qvtest::oneLayerBlock(2), qvtest::oneLayerBlock(3),
          qvtest::endOfModelBlock()};
}

TEST_F(EmulatorOverTcp, TheDevicePollsTheStatusAndTheLogHoldsBothDirections) {
  startEmulator();
  startDevice();
  // The reply that brings the machine number is handled before the device counts as connected.
  EXPECT_TRUE(waitUntil([&] { return device->isConnected(); }));
  EXPECT_EQ(device->getMachineMode(), modeReady);
  EXPECT_TRUE(waitUntil([&] { return device->getUsageRecord().getFirmwareNumber() == 2010; }));
  const commCounters_t counters = device->getCounters();
  EXPECT_EQ(counters.replyTimeouts, 0);
  // Polling stops before the log is read, so that no new request comes in while requests and
  // statuses are counted against each other.
  device->stopThread();
  int requests = 0;
  int statuses = 0;
  for (const messageLogEntry_t& entry : log()) {
    // Messages are 64 bytes long. Byte 0 is the length, which counts the command byte and its
    // arguments, and byte 1 is the command, so 1, 1 is a status request without arguments.
    if (entry.direction == logDirection_t::fromHost && entry.bytes.size() == 64 &&
        entry.bytes[0] == 1 && entry.bytes[1] == 1) {
      ++requests;
    }
    if (entry.direction == logDirection_t::toHost && entry.bytes.size() == 64 &&
        entry.bytes[0] == 1) {
      ++statuses;
      EXPECT_EQ(qvtest::at32(entry.bytes.data(), 1), 4242u);
    }
  }
  EXPECT_GE(requests, 1);
  EXPECT_EQ(requests, statuses);
  EXPECT_TRUE(logHas("connection from 127.0.0.1:"));
}

TEST_F(EmulatorOverTcp, TheWholeParameterMemoryIsReadBlockByBlock) {
  startEmulator();
  startDevice();
  device->startNVMRead();
  // The buffers are compared only after the device has counted a finished read, as a partly filled
  // buffer would not match.
  ASSERT_TRUE(waitUntil([&] { return device->memoryReads.load() == 1; }));
  EXPECT_EQ(device->readBuffer(), emulator->parameterMemory());
  EXPECT_EQ(device->readBuffer()[0], 4242);
}

TEST_F(EmulatorOverTcp, ASmallJobIsTakenBlockByBlockToItsModelEnd) {
  startEmulator();
  startDevice();
  device->sendJob("cube", threeLayerJob());
  ASSERT_TRUE(waitUntil([&] { return device->jobDone(); }));
  // The header is answered with 1, the three layers with 3 and the end block with 2.
  EXPECT_EQ(device->acks(), (std::vector<uint8_t>{1, 3, 3, 3, 2}));
  // The last acknowledgement does not mean that the layers are built, so the flag in the status
  // gets a wait of its own.
  ASSERT_TRUE(waitUntil([&] { return (device->statusFlagsNow() & statusFlagModelEnded) != 0; }));
  const machineJobState_t job = emulator->jobState();
  EXPECT_EQ(job.layersReceived, 3);
  EXPECT_EQ(job.layersBuilt, 3);
  EXPECT_EQ(job.modelName, "cube");
  EXPECT_EQ(blocksSent(log()), threeLayerJob());
  EXPECT_EQ(blocksTaken(log()), threeLayerJob());
}

TEST_F(EmulatorOverTcp, AResendAnswerMakesTheBlockGoAgainOnceFlag800Clears) {
  startEmulator();
  // Set before the device connects, so the fault is already waiting when block 1 arrives.
  ASSERT_TRUE(emulator->applyFault("ack 6 block 1"));
  startDevice();
  device->sendJob("cube", threeLayerJob());
  ASSERT_TRUE(waitUntil([&] { return device->jobDone(); }));
  // Block 0 gets 3, block 1 gets 6 and then 3 on its second try, and block 2 gets 3 before the end
  // block's 2.
  EXPECT_EQ(device->acks(), (std::vector<uint8_t>{1, 3, 6, 3, 3, 2}));
  std::vector<bytes_t> expected = threeLayerJob();
  // Doubles block 1, so the expected order on the wire is 0, 1, 1, 2, 3. The log's sent list holds
  // both copies, while its taken list holds the block once.
  expected.insert(expected.begin() + 1, expected[1]);
  EXPECT_EQ(blocksSent(log()), expected);
  EXPECT_EQ(blocksTaken(log()), threeLayerJob());
  EXPECT_EQ(emulator->jobState().blocksTaken, 4);
  EXPECT_EQ(emulator->jobState().layersReceived, 3);
}

TEST_F(EmulatorOverTcp, ASilentPrinterMakesTheDeviceTimeOutAndWriteAgain) {
  startEmulator();
  // The device's clock runs twenty times faster: its 5-second time-out takes 250 ms.
  const auto start = std::chrono::steady_clock::now();
  // The start time is captured by value because the device keeps the clock and outlives this test
  // body. After 250 ms of real time the clock shows 20 * 250 = 5000.
  startDevice([start] {
    return static_cast<uint32_t>(20 * std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
  });
  // One real second is twenty seconds on the device's clock, which leaves room for several
  // 5-second time-outs, and the test needs two.
  ASSERT_TRUE(emulator->applyFault("silent 1"));
  ASSERT_TRUE(waitUntil([&] { return device->timeouts.load() >= 2; }));
  // Counted after the time-outs, so the growth awaited next can only come from replies that
  // arrived once the printer answered again.
  const int repliesBefore = device->getCounters().repliesReceived;
  EXPECT_TRUE(waitUntil([&] { return device->getCounters().repliesReceived > repliesBefore + 3; }));
  EXPECT_GE(device->getCounters().messagesResent, 2);
  EXPECT_TRUE(logHas("no answer: silent"));
}

TEST_F(EmulatorOverTcp, ADroppedConnectionIsOpenedAgainAndTheMachineKeepsItsState) {
  startEmulator();
  startDevice();
  device->writeParam(16, 777, 0, false);
  // The write must have reached the emulator before the connection is dropped, or the later check
  // would not show that the memory outlived the drop.
  ASSERT_TRUE(waitUntil([&] { return emulator->parameterMemory()[16] == 777; }));
  ASSERT_TRUE(emulator->applyFault("drop"));
  ASSERT_TRUE(waitUntil([&] { return device->reconnects.load() >= 1; }));
  // The first connection came from startDevice and the second from the device opening it again.
  ASSERT_TRUE(waitUntil([&] { return emulator->connectionsAccepted() == 2; }));
  const int repliesBefore = device->getCounters().repliesReceived;
  EXPECT_TRUE(waitUntil([&] { return device->getCounters().repliesReceived > repliesBefore + 2; }));
  EXPECT_EQ(emulator->parameterMemory()[16], 777);
  EXPECT_TRUE(logHas("connection dropped by fault"));
}

TEST_F(EmulatorOverTcp, AJobGoesOnAfterTheConnectionDropsWithABlocksAcknowledgement) {
  startEmulator();
  // The fault strikes after the machine has taken block 2, so the device lacks the answer and has
  // to send the block again.
  ASSERT_TRUE(emulator->applyFault("drop after block 2"));
  startDevice();
  device->sendJob("cube", threeLayerJob());
  ASSERT_TRUE(waitUntil([&] { return device->jobDone(); }));
  EXPECT_GE(device->reconnects.load(), 1);
  // Block 2 went twice: the machine took it once and answered the second copy.
  EXPECT_EQ(emulator->jobState().blocksTaken, 4);
  EXPECT_EQ(emulator->jobState().layersReceived, 3);
  EXPECT_TRUE(logHas("again, taken before"));
  // Four blocks of the job and the second copy of block 2 make five.
  EXPECT_EQ(blocksSent(log()).size(), 5u);
  EXPECT_EQ(blocksTaken(log()), threeLayerJob());
}

TEST_F(EmulatorOverTcp, TheNewestConnectionWins) {
  startEmulator();
  tcpTransport_t first;
  tcpTransport_t second;
  ASSERT_TRUE(first.open(L"127.0.0.1", emulator->port()));
  ASSERT_TRUE(first.waitConnected(5000));
  // Waiting for the first connection to be accepted fixes the order, so that the second one is
  // surely the newest.
  ASSERT_TRUE(waitUntil([&] { return emulator->connectionsAccepted() == 1; }));
  ASSERT_TRUE(second.open(L"127.0.0.1", emulator->port()));
  ASSERT_TRUE(second.waitConnected(5000));
  ASSERT_TRUE(waitUntil([&] { return emulator->connectionsAccepted() == 2; }));
  std::vector<uint8_t> reply;
  EXPECT_TRUE(waitUntil([&] {
    // Short reads of 5 ms alternate with the check, so the closing of the connection is noticed
    // within the polling.
    first.readReply(reply, 5);
    return first.hasEnded();
  }));
  machineMessageBlock_t status{};
  status[0] = 1;
  status[1] = 1;
  ASSERT_TRUE(second.writeMessage(status));
  ASSERT_TRUE(second.readReply(reply, 5000));
  EXPECT_EQ(reply[0], 1);
}

TEST_F(EmulatorOverTcp, AWakeEndsTheWaitForAReplyAndTheConnectionStays) {
  startEmulator();
  tcpTransport_t link;
  // EFD_NONBLOCK matters for the read further down: with the counter at zero it fails at once
  // instead of blocking the test.
  const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ASSERT_GE(wake, 0);
  link.setWakeHandle(wake);
  ASSERT_TRUE(link.open(L"127.0.0.1", emulator->port()));
  ASSERT_TRUE(link.waitConnected(5000));

  // A long wait with nothing to read, cut short from another thread.
  std::atomic<bool> returned{false};
  bool got = true;
  std::thread waiter([&] {
    std::vector<uint8_t> nothing;
    got = link.readReply(nothing, 30000);
    returned = true;
  });
  const uint64_t one = 1;
  // An eventfd takes exactly 8 bytes. Its counter keeps the value, so the wake also works if it is
  // written before the waiter has begun to wait.
  ASSERT_EQ(::write(wake, &one, sizeof one), 8);
  EXPECT_TRUE(waitUntil([&] { return returned.load(); }));
  waiter.join();
  EXPECT_FALSE(got);
  EXPECT_FALSE(link.hasEnded());
  uint64_t left = 0;
  // The failing read shows that the transport emptied the counter itself. A wake left there would
  // cut short the next wait as well.
  EXPECT_LT(::read(wake, &left, sizeof left), 0) << "the wake was taken";

  machineMessageBlock_t status{};
  status[0] = 1;
  status[1] = 1;
  ASSERT_TRUE(link.writeMessage(status));
  std::vector<uint8_t> reply;
  ASSERT_TRUE(link.readReply(reply, 5000));
  EXPECT_EQ(reply[0], 1);
  // The transport was given the wake handle, so it is closed before the handle is.
  link.close();
  ::close(wake);
}

TEST_F(EmulatorOverTcp, MalformedMessagesAreRefusedAndTheEmulatorGoesOn) {
  startEmulator();
  tcpTransport_t link;
  ASSERT_TRUE(link.open(L"127.0.0.1", emulator->port()));
  ASSERT_TRUE(link.waitConnected(5000));
  std::vector<uint8_t> reply;
  machineMessageBlock_t zeroLength{};
  zeroLength[1] = 1;
  ASSERT_TRUE(link.writeMessage(zeroLength));
  machineMessageBlock_t readBeyond{};
  // The low byte comes first: 0xF0, 0x0F is 0x0FF0, or 4080, and 0x2C, 0x10 is 0x102C, or 4140.
  // With the command byte these four arguments give the length of 5.
  const bytes_t args{0xF0, 0x0F, 0x2C, 0x10};  // bytes 4080 to 4140
  readBeyond[0] = 5;
  readBeyond[1] = 5;
  std::copy(args.begin(), args.end(), readBeyond.begin() + 2);
  ASSERT_TRUE(link.writeMessage(readBeyond));
  // Only one reply is read for two messages. Had the zero-length message been answered, its reply
  // would come first and fail the check.
  ASSERT_TRUE(link.readReply(reply, 5000));
  EXPECT_EQ(reply[0], machineReply::commandDone);  // the zero-length message got nothing
  EXPECT_EQ(reply[2], 1);

  // A message cut short: 10 bytes and nothing more.
  const int raw = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(emulator->port()));
  inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
  ASSERT_EQ(::connect(raw, reinterpret_cast<sockaddr*>(&peer), sizeof peer), 0);
  const uint8_t cut[10] = {9, 1};
  ASSERT_EQ(::send(raw, cut, sizeof cut, 0), 10);
  // The next message must wait for this entry. TCP keeps no message borders, so bytes sent sooner
  // could be joined to the 10 and read as one message.
  EXPECT_TRUE(waitUntil([&] { return logHas("refused: message of 10 bytes"); }));
  machineMessageBlock_t status{};
  status[0] = 1;
  status[1] = 1;
  ASSERT_EQ(::send(raw, status.data(), status.size(), 0), 64);
  uint8_t answer[64];
  size_t got = 0;
  // recv may hand over fewer bytes than asked for, so the loop collects until all 64 are there. A
  // result of 0 or less, a closed connection or an error, ends the test.
  while (got < sizeof answer) {
    const ssize_t n = ::recv(raw, answer + got, sizeof answer - got, 0);
    ASSERT_GT(n, 0);
    got += static_cast<size_t>(n);
  }
  EXPECT_EQ(answer[0], 1);
  ::close(raw);
  EXPECT_TRUE(logHas("refused: length byte 0"));
}

TEST_F(EmulatorOverTcp, FaultsWrittenToTheControlFileApplyWhileRunning) {
  startEmulator();
  startDevice();
  // The line has the same form as the text given to applyFault. The emulator finds it in the file
  // without a restart and logs it.
  ASSERT_TRUE(appendControlLine((folder / "control.txt").string(), "error 30 height"));
  ASSERT_TRUE(waitUntil([&] { return device->getMachineStatus().getMessageNumber() == 30; }));
  EXPECT_EQ(device->getMachineStatus().getErrorState(), 30);
  EXPECT_TRUE(logHas("fault: error 30 height"));
}

TEST_F(EmulatorOverTcp, MachineFaultsReachTheDeviceAsTheMachineShowsThem) {
  // At 5 seconds a layer the three layers take about 15 seconds, so the build is still going on
  // when the door is opened.
  startEmulator(5.0);
  startDevice();

  ASSERT_TRUE(emulator->applyFault("mode 5"));
  EXPECT_TRUE(waitUntil([&] { return device->getMachineMode() == modeTechnician; }));
  ASSERT_TRUE(emulator->applyFault("mode 7"));
  EXPECT_TRUE(waitUntil([&] { return device->getMachineMode() == modeReady; }));

  ASSERT_TRUE(emulator->applyFault("delay 150"));
  EXPECT_TRUE(waitUntil([&] { return device->getCounters().lastReplyTime >= 150; }));
  // Takes the delay away again, so that the steps below do not have slow replies.
  ASSERT_TRUE(emulator->applyFault("delay 0"));

  // A build under way: opening the door pauses it with the door error.
  device->sendJob("cube", threeLayerJob());
  ASSERT_TRUE(waitUntil([&] { return device->jobDone(); }));
  ASSERT_TRUE(waitUntil([&] { return device->getMachineMode() == modeBuilding; }));
  ASSERT_TRUE(emulator->applyFault("door open"));
  EXPECT_TRUE(waitUntil([&] {
    // One copy of the status serves all three checks, so they cannot mix values from two different
    // replies.
    const machineStatus_t status = device->getMachineStatus();
    return status.getMode() == modePaused && status.getErrorState() != 0 &&
           status.getMessageNumber() == 28;
  }));

  // The lost model: the machine names it and the layer to resume from.
  ASSERT_TRUE(emulator->applyFault("lostmodel 14 1300000 lost cube"));
  // Sent after the fault is set. The layer 14, the height 1300000 and the name in the fault line
  // must all come back in the host model info.
  device->sendCommand(9);
  EXPECT_TRUE(waitUntil([&] {
    const qvmHostModelInfo_t model = device->getHostModelInfo();
    return model.getModelName() == L"lost cube" && model.getInt(0) == -1 &&
           model.getShort(1) == 14 && model.getInt(8) == 1300000;
  }));
}

TEST_F(EmulatorOverTcp, AbortingAnswersReachTheDevice) {
  for (const char* fault : {"ack 4 block 1", "ack 7 block 1", "ack 5 header"}) {
    startEmulator();
    ASSERT_TRUE(emulator->applyFault(fault));
    startDevice();
    device->sendJob("cube", threeLayerJob());
    // The digit follows the four characters of "ack ", so "ack 7 block 1" gives '7' - '0' = 7.
    const uint8_t expected = static_cast<uint8_t>(fault[4] - '0');
    EXPECT_TRUE(waitUntil([&] {
      const std::vector<uint8_t> acks = device->acks();
      // The list is empty until the first answer arrives, and back() must not be called on an
      // empty vector.
      return !acks.empty() && acks.back() == expected;
    })) << fault;
    EXPECT_FALSE(emulator->jobState().headerHeld) << fault;
    // The device goes first, as in the fixture's own teardown, and the next round starts a new
    // pair with no state left from this fault.
    device.reset();
    emulator.reset();
  }
}

}  // namespace
