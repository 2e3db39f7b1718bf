/*
 * Runs client devices against a link server process and the printer emulator, and checks what the
 * devices report back. Each test builds a clientSystem_t on a loopback address of its own, starts
 * the processes it needs, connects a device to the server's port and then waits for notification
 * codes or device state, because the answers arrive on another thread. Tests of a working link use
 * timedDevice_t, which also notes when status replies come; the two failing connections use the
 * plain recording device. The system is declared before the devices, so it outlives them.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "clientSystem.h"
#include "linkServerTestSupport.h"
#include "qvmClientManager.h"

using cliente2e::clientSystem_t;
using cliente2e::machineNumber;
using cliente2e::timedDevice_t;
using qvtest::waitUntil;

namespace {

TEST(ClientOnLinkServer, ConnectsAndPollsTheSelectedMachineEvery350ms) {
  clientSystem_t system("127.0.0.31");
  ASSERT_TRUE(system.startWithPrinter());
  qvmClientManager_t manager;
  auto made = std::make_unique<timedDevice_t>();
  // The reference is taken before the pointer is moved into the manager, since made cannot be used
  // to reach the device afterwards.
  timedDevice_t& device = *made;
  manager.connectMachine(std::move(made), L"127.0.0.1", machineNumber, true, system.port(), true);
  ASSERT_EQ(manager.getSelected(), &device);
  ASSERT_TRUE(waitUntil([&] { return device.isEstablished() && device.isConnected(); }, 20000))
      << system.serverLog();
  EXPECT_EQ(device.getMachineNumber(), machineNumber);
  EXPECT_TRUE(device.sawCode(notifyGreetingAccepted));
  EXPECT_TRUE(device.sawCode(notifyControlAccess));
  EXPECT_EQ(device.getConnectionText(), L"Control Access");
  EXPECT_TRUE(waitUntil([&] { return device.getUsageRecord().getFirmwareNumber() != 0; }));
  // A second device of the same machine takes the selection from the first; selected
  // again, the first is polled fast and the second slowly.
  auto second = std::make_unique<timedDevice_t>();
  timedDevice_t& other = *second;
  manager.connectMachine(std::move(second), L"127.0.0.1", machineNumber, true, system.port());
  EXPECT_EQ(manager.getSelected(), &other);
  ASSERT_TRUE(manager.select(&device));
  EXPECT_EQ(device.getStatusPollPeriod(), qvmClientManager_t::selectedPollMs);
  // A device can be selected while it is still connecting, so both must be connected before their
  // reply times are compared.
  ASSERT_TRUE(waitUntil([&] { return manager.countConnected() == 2; }, 20000));
  EXPECT_EQ(other.getStatusPollPeriod(), qvmClientManager_t::otherPollMs);

  // Replies from before the selection settled would distort the figures, so both lists are emptied
  // first.
  other.takeStatusTimes();
  device.takeStatusTimes();
  // This wait also uses up the first fresh reply; the gaps below are measured between the replies
  // after it.
  ASSERT_TRUE(waitUntil([&] { return device.takeStatusTimes().size() >= 1; }));
  std::vector<std::chrono::steady_clock::time_point> times;
  ASSERT_TRUE(waitUntil(
      [&] {
        // takeStatusTimes hands over the times and leaves the device's list empty, so they are
        // gathered here over many tries.
        for (auto time : device.takeStatusTimes()) times.push_back(time);
        return times.size() >= 9;
      },
      30000));
  std::vector<int64_t> gaps;
  for (size_t i = 1; i < times.size(); ++i)
    gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[i - 1])
                       .count());
  // Nine times give eight gaps, and once sorted gaps[4] is the upper median, so a single stalled
  // reply does not decide the result.
  std::sort(gaps.begin(), gaps.end());
  // Not faster than the period; a loaded machine may make some gaps longer.
  EXPECT_GE(gaps[gaps.size() / 2], 300);
  EXPECT_LE(gaps[gaps.size() / 2], 1500);
  const auto window =
      std::chrono::duration_cast<std::chrono::milliseconds>(times.back() - times.front()).count();
  // The division drops a part period, and the 2 allows for replies at the edges: the other
  // device's list was emptied before the window opened and is read after it closed.
  EXPECT_LE(static_cast<int64_t>(other.takeStatusTimes().size()),
            window / qvmClientManager_t::otherPollMs + 2);
}

TEST(ClientOnLinkServer, EachNoticeBecomesItsNotificationCode) {
  clientSystem_t system("127.0.0.32");
  ASSERT_TRUE(system.startWithPrinter());
  timedDevice_t device;
  ASSERT_TRUE(cliente2e::connectToMachine(device, system));

  // The server's log of the machine grows with every line it writes.
  EXPECT_TRUE(waitUntil([&] { return device.sawCode(notifyNewLog); }, 20000));

  // A job in the queue changes it: the device asks for the queue and gets it.
  const auto job = qvtest::copyJobFile(qvplatform::utf8FromWide(getShareFolder()), "cube.zs");
  ASSERT_TRUE(device.sendFile(job.wstring(), 2, 0, job.wstring(), 1, 1999, 0, 0, L""));
  EXPECT_TRUE(waitUntil([&] { return device.sawCode(notifyFileAdded); }, 20000));
  EXPECT_TRUE(waitUntil([&] { return device.sawCode(notifyQueueInfo); }, 20000));

  // Parameters saved by a client are sent to every client of the machine.
  device.takeCodes();
  device.sendCommand(21);
  EXPECT_TRUE(waitUntil([&] { return device.sawCode(notifyParametersReceived); }, 20000))
      << system.serverLog();

  // The printer's connection is lost and made again: the device was reopened, while this
  // client's own connection stayed.
  device.takeCodes();
  // The line goes to the control file the emulator was started with. The codes were taken just
  // before, so the absence of notifyConnectionLost below speaks for the time since this drop.
  ASSERT_TRUE(system.fault("drop"));
  EXPECT_TRUE(waitUntil([&] { return device.sawCode(notifyReopened); }, 30000)) << system.serverLog();
  EXPECT_FALSE(device.sawCode(notifyConnectionLost));
  EXPECT_TRUE(device.isEstablished());
}

TEST(ClientOnLinkServer, ReadsTheLayerRecordsOfTheRunningModel) {
  clientSystem_t system("127.0.0.40");
  // The built model stays on the table, and active, while its records are read.
  ASSERT_TRUE(system.startWithPrinter({"--layer-seconds", "0.5", "--removal-seconds", "120"}));
  timedDevice_t device;
  ASSERT_TRUE(cliente2e::connectToMachine(device, system));
  const auto job = qvtest::copyJobFile(qvplatform::utf8FromWide(getShareFolder()), "cube.zs");
  ASSERT_TRUE(device.sendFile(job.wstring(), 2, 0, job.wstring(), 1, 1999, 0, 0, L""));
  ASSERT_TRUE(waitUntil([&] { return device.isModelActive() && device.getLayerCount() == 2; }, 30000))
      << system.emulatorLogTail();

  device.takeCodes();
  ASSERT_TRUE(waitUntil(
      [&] {
        // The request is repeated on every try until both records are in. Layers count from 0, so
        // a last stored number of 1 means two records.
        device.fetchLayerRecords(2);
        return device.getLayerRecords().getLastStored() == 1;
      },
      30000))
      << system.emulatorLogTail();
  // One notice per record is the least; repeated requests may bring more.
  EXPECT_GE(device.countCode(notifyLayerRecordStored), 2);
  layerRecordTable_t::record_t first{};
  layerRecordTable_t::record_t second{};
  ASSERT_TRUE(device.getLayerRecords().get(0, first));
  ASSERT_TRUE(device.getLayerRecords().get(1, second));
  // The machine's records of layers 0 and 1 of the two-layer job: number, then height.
  EXPECT_EQ(first[0] | first[1] << 8, 0);
  // The low byte comes first: bytes 01 00 give 1 | 0 << 8 = 1. The height follows in bytes 2 to 4
  // in the same order, so hex 10 27 00 would be 10000.
  EXPECT_EQ(second[0] | second[1] << 8, 1);
  EXPECT_LT(first[2] | first[3] << 8 | first[4] << 16, second[2] | second[3] << 8 | second[4] << 16);
  // The job has no third layer, so the lookup must fail; second is only a spare target here and is
  // not read again.
  EXPECT_FALSE(device.getLayerRecords().get(2, second));
  EXPECT_NE(system.emulatorLog().find("layer record (10)"), std::string::npos);
}

TEST(ClientOnLinkServer, ReconnectsWithinTheLinkCheckAfterTheServerIsRestarted) {
  clientSystem_t system("127.0.0.33");
  ASSERT_TRUE(system.startWithPrinter());
  timedDevice_t device;
  ASSERT_TRUE(cliente2e::connectToMachine(device, system));

  ASSERT_TRUE(system.stopLinkServer());
  // The loss must be seen before the restart, or the wait for the new connection could be met by
  // the state of the old one.
  ASSERT_TRUE(waitUntil([&] { return device.sawCode(notifyConnectionLost); }, 20000));
  ASSERT_TRUE(waitUntil([&] { return !device.isEstablished(); }));
  ASSERT_TRUE(system.startLinkServer());
  // startLinkServer returns once the server has reached the printer and takes connections, so the
  // server's start-up is not counted. A device that is already back by now measures close to zero.
  const auto ready = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitUntil([&] { return device.isEstablished() && device.isConnected(); }, 20000))
      << system.serverLog();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - ready);
  // The device tries again at every link check; allow for a loaded machine.
  EXPECT_LE(took.count(), qvmClientDev_t::linkCheckMs + 2000);
  // Emptied so that a status reply from the old connection cannot end the wait.
  device.takeStatusTimes();
  EXPECT_TRUE(waitUntil([&] { return !device.takeStatusTimes().empty(); }));
}

TEST(ClientOnLinkServer, AClientOlderThanTheServerServesIsRefused) {
  clientSystem_t system("127.0.0.34");
  ASSERT_TRUE(system.startWithPrinter());
  clienttest::recordingDevice_t device(0.5);
  // connectToMachine does not fit here: it waits for an established connection and would report
  // the expected refusal as a failure.
  device.connect(L"127.0.0.1", machineNumber, true, system.port());
  ASSERT_TRUE(waitUntil([&] { return device.sawCode(notifyClientTooOld); }, 20000));
  // These checks mean something only after the refusal has arrived; earlier they would hold just
  // because nothing had happened yet.
  EXPECT_FALSE(device.isEstablished());
  EXPECT_FALSE(device.sawCode(notifyGreetingAccepted));
}

TEST(ClientOnLinkServer, ALinkServerWithoutAPrinterEndsTheConnection) {
  clientSystem_t system("127.0.0.35");
  // With false no printer address is passed to the server, and the start does not wait for a
  // machine to be reached.
  ASSERT_TRUE(system.startLinkServer(false));
  clienttest::recordingDevice_t device;
  device.connect(L"127.0.0.1", machineNumber, true, system.port());
  ASSERT_TRUE(waitUntil([&] { return device.sawCode(notifyGreetingAccepted); }, 20000));
  // An accepted greeting does not yet make the device established: without a machine the attempt
  // still ends in notifyConnectFailed.
  ASSERT_TRUE(waitUntil([&] { return device.sawCode(notifyConnectFailed); }, 20000));
  EXPECT_FALSE(device.isEstablished());
  EXPECT_FALSE(device.sawCode(notifyControlAccess));
  EXPECT_TRUE(device.getServerData().getMachineList().empty());
}

}  // namespace
