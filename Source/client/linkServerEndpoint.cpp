/*
 * Works out the link server's address and port from the environment at every call, keeping nothing
 * between calls. Both public functions share one address check, so they agree on whether the
 * server has moved.
 */
#include "linkServerEndpoint.h"

#include <arpa/inet.h>

#include <cstdlib>

#include "qvmClientDev.h"
#include "sharedNames.h"
#include "textEncoding.h"
#include "textUtilities.h"

namespace {

std::string movedAddressSetting() {
  const char* value = std::getenv("QV_LINK_SERVER_ADDRESS");
  in_addr parsed{};
  if (value == nullptr || inet_pton(AF_INET, value, &parsed) != 1) return {};
  return value;
}

int32_t movedPortSetting() {
  const char* value = std::getenv("QV_LINK_SERVER_PORT");
  if (value == nullptr || *value == 0) return linkServerPort;
  char* end = nullptr;
  const long port = std::strtol(value, &end, 10);
  // The whole text must be a number: "9000" is taken, while "9000x", "0" and "65536" give the
  // default port.
  return (*end == 0 && port > 0 && port < 65536) ? static_cast<int32_t>(port) : linkServerPort;
}

}  // namespace

linkServerEndpoint_t linkServerEndpoint() {
  const std::string moved = movedAddressSetting();
  return {moved.empty() ? std::wstring(loopbackHostName) : qvplatform::wideFromUtf8(moved),
          movedPortSetting()};
}

std::string movedLinkServerAddress(const std::wstring& host) {
  if (!host.empty() && toUpper(host) != toUpper(loopbackHostName)) return {};
  return movedAddressSetting();
}
