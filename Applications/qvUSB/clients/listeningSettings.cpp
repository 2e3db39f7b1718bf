/*
 * Reads the environment overrides, falling back to the standard port or an empty address when a
 * value is unset or malformed.
 */
#include "listeningSettings.h"

#include <arpa/inet.h>

#include <cstdlib>

int32_t testPortSetting(const char* name, int32_t standardPort) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == 0) return standardPort;
  char* end = nullptr;
  const long port = std::strtol(value, &end, 10);
  // Trailing text rejects the whole value: "8722x" stops at the x and gives the standard port.
  return (*end == 0 && port > 0 && port < 65536) ? static_cast<int32_t>(port) : standardPort;
}

std::string testListeningAddress() {
  const char* value = std::getenv("QV_LINK_SERVER_ADDRESS");
  in_addr parsed{};
  if (value == nullptr || inet_pton(AF_INET, value, &parsed) != 1) return {};
  return value;
}
