#pragma once
// Ports for the servers that tests start, taken below the system's ephemeral range: a port
// picked there can be taken by any outgoing connection before the server binds it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <random>

namespace qvtest {

// A port nobody holds on any address at this moment. Each test program walks the range
// from its own random start, so parallel programs seldom even try the same port.
inline int32_t unusedTestPort() {
  constexpr int first = 20000;
  constexpr int count = 12000;
  static std::atomic<int> next{static_cast<int>(std::random_device{}() % count)};
  for (int tries = 0; tries < count; ++tries) {
    const int port = first + next.fetch_add(1) % count;
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = ::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(handle);
    if (free) return port;
  }
  return 0;
}

}  // namespace qvtest
