// A printer's parameter files are read and written, and its folders made, without the server's
// lock: a file that holds its reader up holds up only that printer.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "linkServerTestSupport.h"
#include "machineFolders.h"
#include "printerEmulator.h"
#include "qvmEmuComm.h"
#include "qvmMasterManager.h"
#include "senderTestSupport.h"
#include "testEnvironment.h"
#include "testPorts.h"
#include "waitUntil.h"

using namespace qvtest;

namespace {

constexpr int32_t hungMachine = 6101;
constexpr int32_t otherMachine = 6102;

// The link server's port moved for the test, and put back.
class movedServerPort_t {
 public:
  movedServerPort_t() : port(unusedTestPort()) {
    if (const char* old = std::getenv("QV_LINK_SERVER_PORT")) saved = old;
    setenv("QV_LINK_SERVER_PORT", std::to_string(port).c_str(), 1);
  }
  ~movedServerPort_t() {
    if (saved)
      setenv("QV_LINK_SERVER_PORT", saved->c_str(), 1);
    else
      unsetenv("QV_LINK_SERVER_PORT");
  }
  const int32_t port;

 private:
  std::optional<std::string> saved;
};

// A FIFO where the printer's stored parameter file is read (as a hung disk would hold the
// read): its printer waits in the read, the other printer is still polled, and clients still
// get their greeting, their printer and its answers.
TEST(parameterFiles, AParameterFileReadThatHangsHoldsUpNoOtherPrinterNorClient) {
  const std::filesystem::path base = makeScratchDir("base");
  const std::filesystem::path settings(machineFolders_t(base.wstring(), hungMachine).getSettingsFolder());
  std::filesystem::create_directories(settings);
  const std::filesystem::path parameterFile = settings / "MachineParameters.txt";
  ASSERT_EQ(::mkfifo(parameterFile.c_str(), 0600), 0);

  std::map<std::wstring, std::unique_ptr<printerEmulator_t>> printers;
  for (const auto& [address, machine] : {std::pair{L"hung", hungMachine}, std::pair{L"other", otherMachine}}) {
    emulatorOptions_t options;
    options.port = 0;
    options.machine.machineNumber = machine;
    options.logPath = (base / (std::to_string(machine) + ".log")).string();
    auto emulator = std::make_unique<printerEmulator_t>(options);
    std::string problem;
    ASSERT_TRUE(emulator->start(&problem)) << problem;
    printers[address] = std::move(emulator);
  }
  masterDeviceFactory_t factory;
  factory.makeEmulated = [&](masterDeviceManager_t* manager, int32_t, const std::wstring& address,
                             const qvplatform::sharedCriticalSection_t& lock) {
    return std::unique_ptr<qvmMasterDev_t>(std::make_unique<qvmEmuComm_t>(
        nullptr, manager, printers.at(address)->port(), L"127.0.0.1", lock, base.wstring(),
        masterDeviceFactory_t::makeClientGroup(manager, lock)));
  };
  const movedServerPort_t server;
  qvmMasterManager_t manager(base.wstring(), factory);
  manager.addEmulationAddress(L"hung");
  manager.addEmulationAddress(L"other");
  manager.startSocketServer();
  manager.findDevices(false);

  // Everything is looked at from the outside: the server's lock may be held.
  const bool readWaits = waitUntil(aThreadWaitsInAFifoOpen);
  const auto statusPolls = [&] {
    const std::string log = readFileText(base / (std::to_string(otherMachine) + ".log"));
    size_t count = 0;
    for (size_t at = log.find("status: mode"); at != std::string::npos; at = log.find("status: mode", at + 1)) ++count;
    return count;
  };
  const size_t pollsBefore = statusPolls();
  const bool pollsGoOn = waitUntil([&] { return statusPolls() >= pollsBefore + 5; }, 10000);
  protocolClient_t client(server.port);
  const std::wstring connected = client.connect(false, L"bob", otherMachine).keyword();
  const std::vector<std::wstring> polled = client.command({1, 1}).noticeKeywords();

  // A writer lets the read end; the FIFO holds no parameters.
  const int writer = ::open(parameterFile.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) ::close(writer);
  ASSERT_TRUE(readWaits);
  EXPECT_TRUE(pollsGoOn) << statusPolls() - pollsBefore << " polls";
  EXPECT_EQ(connected, keywordText(protocolKeyword_t::QVMnormalConnect));
  ASSERT_FALSE(polled.empty());
  EXPECT_EQ(polled.back(), L"RESP");
  // Once the read is let go, that printer serves its clients too.
  EXPECT_TRUE(waitUntil([&] {
    protocolClient_t late(server.port);
    return late.connect(false, L"ann", hungMachine).keyword() == keywordText(protocolKeyword_t::QVMnormalConnect);
  }));
  manager.shutDown(L"");
}

}  // namespace
