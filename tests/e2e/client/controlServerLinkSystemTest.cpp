#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "waitUntil.h"
#include "clientSystem.h"
#include "linkServerStartup.h"
#include "qvmClientManager.h"
#include "registryValues.h"
#include "testPorts.h"

using cliente2e::clientSystem_t;
using cliente2e::machineNumber;
using qvtest::waitUntil;
using namespace qvusb;

namespace {

// The link server asks every 2000 ms; on a loaded machine a check may come late.
constexpr int withinOneLinkCheckMs = 2000 + 8000;

// The control computer: a client manager listening on a loopback address of its own.
struct controlComputer_t {
  controlComputer_t(std::wstring address, int32_t port) : address(std::move(address)), port(port) {}

  ::testing::AssertionResult start() {
    manager = std::make_unique<qvmClientManager_t>();
    if (!manager->listen(port, address)) return ::testing::AssertionFailure() << "not listening";
    return ::testing::AssertionSuccess();
  }
  // The printer of the link server, adopted as a device that the link server connected.
  qvmClientDev_t* adoptedPrinter() {
    for (size_t i = 0; i < manager->size(); ++i) {
      qvmClientDev_t* device = manager->at(i);
      if (device && device->isAdopted() && device->isEstablished() &&
          device->getMachineNumber() == machineNumber)
        return device;
    }
    return nullptr;
  }

  std::wstring address;
  int32_t port;
  std::unique_ptr<qvmClientManager_t> manager;
};

void setControlServer(const std::wstring& host, int32_t port, bool connect) {
  setRegistryString(kControlServerKey, kControlHostValue, host, HKEY_LOCAL_MACHINE);
  setRegistryInt(kControlServerKey, kControlPortValue, port, HKEY_LOCAL_MACHINE);
  setRegistryInt(kControlServerKey, kControlConnectValue, connect ? 1 : 0, HKEY_LOCAL_MACHINE);
}

TEST(ControlServerLink, ThePrinterAppearsViewOnlyAndAgainAfterTheManagerRestarts) {
  clientSystem_t system("127.0.0.71");
  controlComputer_t control(L"127.0.0.72", qvtest::unusedTestPort());
  setControlServer(control.address, control.port, true);
  ASSERT_TRUE(control.start());
  ASSERT_TRUE(system.startWithPrinter());
  ASSERT_TRUE(waitUntil([&] { return control.adoptedPrinter() != nullptr; }, withinOneLinkCheckMs))
      << system.serverLog();
  qvmClientDev_t* printer = control.adoptedPrinter();
  EXPECT_EQ(printer->getConnectionText(), L"View Only");
  EXPECT_TRUE(waitUntil([&] { return printer->getUsageRecord().getFirmwareNumber() != 0; }));

  // The manager goes and comes back on the same port: the next check links again.
  control.manager.reset();
  ASSERT_TRUE(control.start());
  ASSERT_TRUE(waitUntil([&] { return control.adoptedPrinter() != nullptr; }, withinOneLinkCheckMs))
      << system.serverLog();
  EXPECT_EQ(control.adoptedPrinter()->getConnectionText(), L"View Only");

  // At shut-down the link ends with the link server.
  std::atomic<bool> lost{false};
  control.adoptedPrinter()->setNotifyCallback([&lost](uint32_t code, basicComm_t*) {
    if (code == notifyConnectionLost) lost = true;
    return true;
  });
  ASSERT_TRUE(system.stopLinkServer());
  EXPECT_TRUE(waitUntil([&] { return lost.load(); }, 20000));
}

TEST(ControlServerLink, WithoutTheSettingNothingConnects) {
  clientSystem_t system("127.0.0.73");
  controlComputer_t control(L"127.0.0.74", qvtest::unusedTestPort());
  setControlServer(control.address, control.port, false);
  ASSERT_TRUE(control.start());
  ASSERT_TRUE(system.startWithPrinter());
  // Three link checks pass without a connection.
  EXPECT_FALSE(waitUntil([&] { return control.manager->size() != 0; }, 3 * 2000 + 500));
}

}  // namespace
