// Where the clients reach this computer's link server, as QV_LINK_SERVER_ADDRESS and
// QV_LINK_SERVER_PORT move it; and a search and a device that follow a moved one.

#include "linkServerEndpoint.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>
#include <optional>
#include <string>

#include "clientTestSupport.h"
#include "hostAddress.h"
#include "machineSearch.h"
#include "sharedNames.h"
#include "socketTestSupport.h"
#include "standInServer.h"

namespace {

// Sets the two variables for the test's time and puts back what was there.
class movedSettings_t {
 public:
  movedSettings_t() {
    for (const char* name : {"QV_LINK_SERVER_ADDRESS", "QV_LINK_SERVER_PORT"})
      if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
  }
  ~movedSettings_t() {
    setOwnHostAddress("");
    unsetenv("QV_LINK_SERVER_ADDRESS");
    unsetenv("QV_LINK_SERVER_PORT");
    for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
  }
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved;
};

TEST(LinkServerEndpoint, FollowsTheMovedAddressAndPortWhenTheLinkServerWouldTakeThem) {
  movedSettings_t settings;
  struct case_t {
    std::optional<std::string> address;
    std::optional<std::string> port;
    std::wstring host;
    int32_t expectedPort;
  };
  const case_t cases[] = {
      {std::nullopt, std::nullopt, L"localhost", 8722},
      {"127.0.0.61", "23456", L"127.0.0.61", 23456},
      {"", "", L"localhost", 8722},
      {"printers.example", "port", L"localhost", 8722},
      {"127.0.0.300", "70000", L"localhost", 8722},
      {"127.0.0.62", "12ab", L"127.0.0.62", 8722},
      {std::nullopt, "0", L"localhost", 8722},
  };
  for (const case_t& c : cases) {
    movedSettings_t::set("QV_LINK_SERVER_ADDRESS", c.address);
    movedSettings_t::set("QV_LINK_SERVER_PORT", c.port);
    const linkServerEndpoint_t endpoint = linkServerEndpoint();
    EXPECT_EQ(endpoint.host, c.host) << c.address.value_or("(unset)");
    EXPECT_EQ(endpoint.port, c.expectedPort) << c.port.value_or("(unset)");
  }
}

TEST(LinkServerEndpoint, OnlyThisComputersLinkServerMoves) {
  movedSettings_t settings;
  movedSettings_t::set("QV_LINK_SERVER_ADDRESS", "127.0.0.63");
  EXPECT_EQ(movedLinkServerAddress(L""), "127.0.0.63");
  EXPECT_EQ(movedLinkServerAddress(loopbackHostName), "127.0.0.63");
  EXPECT_EQ(movedLinkServerAddress(L"LocalHost"), "127.0.0.63");
  EXPECT_EQ(movedLinkServerAddress(L"127.0.0.64"), "");
  EXPECT_EQ(movedLinkServerAddress(L"printers.example"), "");
  movedSettings_t::set("QV_LINK_SERVER_ADDRESS", std::nullopt);
  EXPECT_EQ(movedLinkServerAddress(loopbackHostName), "");
}

// This computer's link server moved to an address of its own: the search (the printers a
// build dialog offers) and a device reach it, and its printers stay this computer's.
TEST(LinkServerEndpoint, ASearchAndADeviceReachAMovedLinkServer) {
  movedSettings_t settings;
  clienttest::standInScript_t script;
  script.machineNumber = 7;
  script.machineName = L"Moved";
  clienttest::standInServer_t server(sockettest::freePort(), script);
  // As a moved link server does, the stand-in counts its address as this computer's own, so
  // that it listens there only (until the settings go, after the server).
  setOwnHostAddress("127.0.0.65");
  server.start(L"127.0.0.65");
  movedSettings_t::set("QV_LINK_SERVER_ADDRESS", "127.0.0.65");

  const std::filesystem::path list = qvtest::makeScratchDir("list") / "searchedServersList.txt";
  std::ofstream(list) << "";
  machineSearch_t search(list.wstring(), server.getPort());
  search.start();
  ASSERT_TRUE(qvtest::waitUntil([&] { return search.isFinished(); }, 20000));
  const std::vector<machineHostIDname_t> found = search.getResults();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].hostName, L"localhost");
  EXPECT_EQ(found[0].machineNumber, 7);

  clienttest::recordingDevice_t device;
  device.connect(found[0].hostName, 7, true, server.getPort());
  ASSERT_TRUE(qvtest::waitUntil([&] { return device.isEstablished() && device.getMachineNumber() == 7; }, 20000));
  EXPECT_EQ(device.getHost(), L"localhost");
}

}  // namespace
