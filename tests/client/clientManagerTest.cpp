#include <gtest/gtest.h>

#include "clientTestSupport.h"
#include "qvmClientManager.h"
#include "socketTestSupport.h"
#include "standInServer.h"
#include "systemInfo.h"

using clienttest::kw;
using clienttest::recordingDevice_t;
using clienttest::standInServer_t;
using qvtest::waitUntil;
using K = protocolKeyword_t;

namespace {

// Devices that are listed but never reach a server: a port nobody listens on.
struct managerWithDevices_t {
  explicit managerWithDevices_t(int count) {
    const int32_t port = sockettest::freePort();
    for (int i = 0; i < count; ++i) {
      auto device = std::make_unique<recordingDevice_t>();
      // Noted before the move, which leaves the local pointer empty. The manager owns the device,
      // so this pointer is valid only while the device is listed; recording[i] matches at(i) until
      // something is removed.
      recording.push_back(device.get());
      manager.connectMachine(std::move(device), L"127.0.0.1", i + 1, false, port);
    }
  }
  qvmClientManager_t manager;
  std::vector<recordingDevice_t*> recording;
};

TEST(ClientManager, SelectionFollowsTheAddingRules) {
  managerWithDevices_t three(1);
  qvmClientManager_t& manager = three.manager;
  // A first device is selected only when asked to.
  EXPECT_EQ(manager.getSelected(), nullptr);
  ASSERT_TRUE(manager.select(manager.at(0)));
  EXPECT_TRUE(three.recording[0]->sawCode(notifyMachineName));
  // While the first is selected a new device takes the selection.
  auto second = std::make_unique<recordingDevice_t>();
  qvmClientDev_t* added = manager.connectMachine(std::move(second), L"127.0.0.1", 2, false,
                                                 sockettest::freePort());
  EXPECT_EQ(manager.getSelected(), added);
  auto third = std::make_unique<recordingDevice_t>();
  // Now the second device is selected, not the first, so adding a third leaves the selection
  // alone.
  qvmClientDev_t* notSelected = manager.connectMachine(std::move(third), L"127.0.0.1", 3, false,
                                                       sockettest::freePort());
  EXPECT_EQ(manager.getSelected(), added);
  EXPECT_NE(notSelected, added);

  recordingDevice_t stranger;
  EXPECT_FALSE(manager.select(&stranger));
  EXPECT_EQ(manager.getSelected(), added);
  // With three devices, index 7 is out of range and falls back to the first, whereas select() with
  // an unlisted device changes nothing.
  manager.selectByIndex(7);
  EXPECT_EQ(manager.getSelected(), manager.at(0));
}

TEST(ClientManager, PollsTheSelectedFastAndTheOthersSlowly) {
  managerWithDevices_t three(3);
  qvmClientManager_t& manager = three.manager;
  manager.selectByIndex(1);
  EXPECT_EQ(manager.at(0)->getStatusPollPeriod(), 5000);
  EXPECT_EQ(manager.at(1)->getStatusPollPeriod(), 350);
  EXPECT_EQ(manager.at(2)->getStatusPollPeriod(), 5000);
  // The first value is for the selected device, the second for the others. Both reach the listed
  // devices at once, without a new selection.
  manager.setPollIntervals(200, 1000);
  EXPECT_EQ(manager.at(1)->getStatusPollPeriod(), 200);
  EXPECT_EQ(manager.at(2)->getStatusPollPeriod(), 1000);
}

TEST(ClientManager, RemovalKeepsTheSelectedFirstDevice) {
  managerWithDevices_t three(3);
  qvmClientManager_t& manager = three.manager;
  manager.selectByIndex(0);
  // The first device is selected, so remove() does nothing and all three stay.
  manager.remove();
  EXPECT_EQ(manager.size(), 3u);
  qvmClientDev_t* middle = manager.at(1);
  manager.selectByIndex(2);
  manager.remove();
  ASSERT_EQ(manager.size(), 2u);
  // The selected third device is gone: the first was tried, then the new last one taken.
  EXPECT_EQ(manager.getSelected(), middle);
  manager.removeByIndex(9);
  EXPECT_EQ(manager.size(), 2u);
  // None of them reaches a server: all but the first go.
  manager.removeDisconnected();
  EXPECT_EQ(manager.size(), 1u);
  // Being listed is not being connected: one device remains, yet none counts.
  EXPECT_EQ(manager.countConnected(), 0);
  manager.resetToSingleDevice();
  ASSERT_EQ(manager.size(), 1u);
  EXPECT_EQ(manager.getSelected(), manager.at(0));
  // Unlike remove() and removeDisconnected(), this does not spare the first device.
  manager.disconnectAll();
  EXPECT_EQ(manager.size(), 0u);
  EXPECT_EQ(manager.getSelected(), nullptr);
}

TEST(ClientManager, ControlIsAskedOnlyOfThisComputer) {
  EXPECT_TRUE(isLocalComputerAddress(L"localhost"));
  EXPECT_TRUE(isLocalComputerAddress(L"127.0.0.1"));
  EXPECT_TRUE(isLocalComputerAddress(getComputerName()));
  // This address is reserved for documentation and .invalid names never resolve, so both answers
  // are the same on any computer.
  EXPECT_FALSE(isLocalComputerAddress(L"192.0.2.7"));
  EXPECT_FALSE(isLocalComputerAddress(L"no-such-host.invalid"));

  standInServer_t server(sockettest::freePort());
  server.start();
  qvmClientManager_t manager;
  qvmClientDev_t* device = manager.connectMachine(std::make_unique<recordingDevice_t>(),
                                                  L"127.0.0.1", 3, true, server.getPort(), true);
  ASSERT_TRUE(waitUntil([&] { return device->isEstablished(); }));
  EXPECT_EQ(server.countRequests(kw(K::QVMcontrolConnect)), 1);
  // The device counts as connected once replies of the machine arrive, after the answer.
  EXPECT_TRUE(waitUntil([&] { return manager.countConnected() == 1; }));
  ASSERT_TRUE(waitUntil([&] { return manager.getConnectedMachines().size() == 1; }));
  EXPECT_EQ(manager.getConnectedMachines()[0].machineNumber, 3);
}

}  // namespace
