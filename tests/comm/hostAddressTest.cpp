/*
 * Checks which addresses count as this computer and how host names resolve to IPv4 text. The
 * configured own address is shared by the whole process, so the tests that set it clear it again
 * before they end.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>

#include "hostAddress.h"
#include "systemInfo.h"

namespace {

bool isDottedIPv4(const std::string& text) {
  in_addr address{};
  // inet_pton returns 1 just for a complete dotted address; 0 means that the text is not one.
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

TEST(HostAddress, ConfiguredOwnAddressWins) {
  setOwnHostAddress("192.0.2.10");
  EXPECT_EQ(ownHostAddress(), "192.0.2.10");
  EXPECT_TRUE(isThisComputerAddress("192.0.2.10"));
  EXPECT_TRUE(isThisComputerAddress("127.0.0.1"));
  EXPECT_FALSE(isThisComputerAddress("192.0.2.11"));
  setOwnHostAddress("");
  // The interfaces' choice: some IPv4 address (the loopback one on a computer without a network).
  EXPECT_TRUE(isDottedIPv4(ownHostAddress()));
  EXPECT_NE(ownHostAddress(), "192.0.2.10");
}

TEST(HostAddress, TheAddressOfThisComputersNameIsThisComputer) {
  const std::optional<std::string> named = resolveHostAddress(getComputerName());
  if (!named) GTEST_SKIP() << "this computer's name does not resolve here";
  setOwnHostAddress("192.0.2.10");
  EXPECT_TRUE(isThisComputerAddress(*named));
  setOwnHostAddress("");
}

TEST(HostAddress, Resolution) {
  EXPECT_EQ(resolveHostAddress(L"localhost"), "127.0.0.1");
  // The whole 127 block is loopback, and an address given as text comes back unchanged.
  EXPECT_EQ(resolveHostAddress(L"127.0.0.2"), "127.0.0.2");
  EXPECT_EQ(resolveHostAddress(L""), std::nullopt);
}

}  // namespace
