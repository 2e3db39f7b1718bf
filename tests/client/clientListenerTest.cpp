#include <gtest/gtest.h>

#include "clientTestSupport.h"
#include "qvmClientManager.h"
#include "registryValues.h"
#include "socketTestSupport.h"
#include "standInServer.h"

using clienttest::recordingDevice_t;
using clienttest::standInServer_t;
using qvtest::waitUntil;

namespace {

// A connection to this computer's loopback listener from the given source address, which
// stands for another computer.
bool connectFrom(sockettest::rawClient_t& client, const char* from, int32_t port) {
  client.close();
  client.handle = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  inet_pton(AF_INET, from, &source.sin_addr);
  if (::bind(client.handle, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) return false;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
  return ::connect(client.handle, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
}

bool adoptedAndEstablished(qvmClientManager_t& manager, size_t index) {
  qvmClientDev_t* device = manager.at(index);
  return device != nullptr && device->isAdopted() && device->isEstablished() &&
         device->getMachineNumber() == 3;
}

TEST(ClientListener, ALinkServerOfThisComputerBecomesADevice) {
  qvmClientManager_t manager;
  const int32_t port = sockettest::freePort();
  ASSERT_TRUE(manager.listen(port));
  standInServer_t server(0);
  server.connectTo(L"127.0.0.1", port);
  ASSERT_TRUE(waitUntil([&] { return manager.size() == 1 && adoptedAndEstablished(manager, 0); }));
  // An adopted connection asks for view only.
  EXPECT_EQ(server.countRequests(clienttest::kw(protocolKeyword_t::QVMnormalConnect)), 1);
  // Two requests rather than one show that the status is asked for repeatedly.
  EXPECT_TRUE(waitUntil([&] { return server.countRequests(L"CMND") >= 2; }));
  EXPECT_EQ(manager.at(0)->getClientVersion(), statusProgramClientVersion);
  manager.selectByIndex(0);
  EXPECT_EQ(manager.at(0)->getStatusPollPeriod(), qvmClientManager_t::selectedPollMs);
}

TEST(ClientListener, DestroyingTheManagerWhileALinkServerIsConnectedEndsItsConnection) {
  auto manager = std::make_unique<qvmClientManager_t>();
  const int32_t port = sockettest::freePort();
  ASSERT_TRUE(manager->listen(port));
  // Nobody listens on this device's port, so it never connects. It takes index 0, which puts the
  // adopted device at index 1 and the silent peer third.
  manager->connectMachine(std::make_unique<recordingDevice_t>(), L"127.0.0.1", 7, false,
                          sockettest::freePort());
  standInServer_t server(0);
  server.connectTo(L"127.0.0.1", port);
  ASSERT_TRUE(waitUntil([&] { return manager->size() == 2 && adoptedAndEstablished(*manager, 1); }));
  // A peer that connected but said nothing yet is ended as well.
  sockettest::rawClient_t silent("127.0.0.1", port);
  ASSERT_TRUE(waitUntil([&] { return manager->size() == 3; }));
  // Counted only when all three devices are listed, so that threads started for them are included
  // and a late start cannot hide the ones that end.
  const int threadsBefore = sockettest::threadCount();
  manager.reset();
  EXPECT_TRUE(silent.seesEnd());
  EXPECT_LT(sockettest::threadCount(), threadsBefore);
  // Nobody listens any more.
  sockettest::rawClient_t late;
  // The connect itself must fail. If accepting merely stopped while the socket stayed open, the
  // system would still complete connections into its backlog.
  EXPECT_FALSE(late.connectTo("127.0.0.1", port));
}

TEST(ClientListener, DisconnectAllEndsTheAdoptedConnectionsAndStopsListening) {
  qvmClientManager_t manager;
  const int32_t port = sockettest::freePort();
  ASSERT_TRUE(manager.listen(port));
  sockettest::rawClient_t first("127.0.0.1", port);
  sockettest::rawClient_t second("127.0.0.1", port);
  ASSERT_TRUE(waitUntil([&] { return manager.size() == 2; }));
  manager.disconnectAll();
  // Read without waiting: the list has to be empty when disconnectAll() returns.
  EXPECT_EQ(manager.size(), 0u);
  EXPECT_TRUE(first.seesEnd());
  EXPECT_TRUE(second.seesEnd());
  sockettest::rawClient_t late;
  EXPECT_FALSE(late.connectTo("127.0.0.1", port));
  // A new listener takes connections again.
  ASSERT_TRUE(manager.listen(port));
  sockettest::rawClient_t again("127.0.0.1", port);
  EXPECT_TRUE(waitUntil([&] { return manager.size() == 1; }));
}

TEST(ClientListener, OtherComputersAreTakenOnlyWhenTheSettingNamesThem) {
  const int32_t port = sockettest::freePort();
  {
    qvmClientManager_t manager;
    ASSERT_TRUE(manager.listen(port));
    sockettest::rawClient_t stranger;
    // Connecting succeeds even for a refused address, since the system completes the handshake
    // before the manager can judge the peer. The refusal shows only as the end of the stream.
    ASSERT_TRUE(connectFrom(stranger, "127.0.0.2", port));
    EXPECT_TRUE(stranger.seesEnd());
    EXPECT_EQ(manager.size(), 0u);
  }
  // The first name cannot be resolved, as .invalid is reserved, and must not spoil the entry after
  // it. The setting is written before the second manager exists, so the test says nothing about
  // changing it under a running listener.
  ASSERT_TRUE(setRegistryString(kClientListenerKey, kAcceptedServersValue,
                                L"printers.invalid; 127.0.0.2"));
  qvmClientManager_t manager;
  ASSERT_TRUE(manager.listen(port));
  sockettest::rawClient_t named;
  ASSERT_TRUE(connectFrom(named, "127.0.0.2", port));
  EXPECT_TRUE(waitUntil([&] { return manager.size() == 1; }));
  sockettest::rawClient_t stranger;
  ASSERT_TRUE(connectFrom(stranger, "127.0.0.3", port));
  EXPECT_TRUE(stranger.seesEnd());
  EXPECT_EQ(manager.size(), 1u);
}

TEST(ClientListener, RemovingTheAdoptedDevicesKeepsTheOthersAndClosesTheListener) {
  qvmClientManager_t manager;
  const int32_t port = sockettest::freePort();
  manager.connectMachine(std::make_unique<recordingDevice_t>(), L"127.0.0.1", 7, false,
                         sockettest::freePort());
  ASSERT_TRUE(manager.listen(port));
  standInServer_t server(0);
  server.connectTo(L"127.0.0.1", port);
  ASSERT_TRUE(waitUntil([&] { return manager.size() == 2 && adoptedAndEstablished(manager, 1); }));
  qvmClientDev_t* kept = manager.at(0);
  manager.removeAdoptedDevices();
  ASSERT_EQ(manager.size(), 1u);
  EXPECT_EQ(manager.at(0), kept);
  // Nothing here calls select(), yet the remaining device is the selected one after the removal.
  EXPECT_EQ(manager.getSelected(), kept);
  sockettest::rawClient_t late;
  EXPECT_FALSE(late.connectTo("127.0.0.1", port));
}

// A listener that offers every connection to a device that already runs.
class offeringListener_t : public qvmSocket_t {
 public:
  explicit offeringListener_t(qvmClientDev_t& device) : device(device) {}
  std::unique_ptr<basicSocket_t> createChildSocket(int handle) override {
    auto socket = std::make_unique<qvmClientSocket_t>(handle, this, false, workbenchClientVersion);
    // The device gets a second unique_ptr to the socket that is also returned to the listener. A
    // refusing device therefore has to release the pointer without deleting the socket.
    refused = !device.attachAcceptedSocket(std::unique_ptr<qvmClientSocket_t>(socket.get()));
    return socket;
  }
  qvmClientDev_t& device;
  std::atomic<bool> refused{false};
  // Declared last so that it is destroyed first, while the other members and the base class still
  // exist.
  qvplatform::threadStopper_t threadStopper{[this] { closeAll(); }};
};

TEST(ClientListener, ARefusedConnectionStaysWithItsListener) {
  recordingDevice_t device;
  // This starts the device on a connection of its own, which is why it refuses the offered one.
  device.connect(L"127.0.0.1", 3, false, sockettest::freePort());
  auto listener = std::make_unique<offeringListener_t>(device);
  const int32_t port = sockettest::freePort();
  listener->listen(port);
  ASSERT_TRUE(listener->waitUntilListening(10000));
  sockettest::rawClient_t peer("127.0.0.1", port);
  ASSERT_TRUE(waitUntil([&] { return listener->childCount() == 1; }));
  // Set inside createChildSocket(), thus before the child can be counted, so waiting for
  // childCount() is enough.
  EXPECT_TRUE(listener->refused);
  EXPECT_FALSE(device.isAdopted());
  // Its listener ends it, once.
  listener.reset();
  EXPECT_TRUE(peer.seesEnd());
}

}  // namespace
