#pragma once
// Ports for the servers that tests start, taken below the system's ephemeral range, where
// neither a bind to port 0 nor an outgoing connection takes a port of its own accord.
//
// A port handed to a test stays held until the test ends, by a socket bound to it on every
// address that never listens: nothing answers there but the test's own server, before that
// server starts and after it stops, and no other program takes the port meanwhile (another
// test program's search binds without address reuse and so passes it by). The test's servers
// bind it beside the holder because they ask for address reuse, as the system's listeners do
// and as listeningSocket does for a listener made by hand.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

namespace qvtest {

namespace detail {

struct heldPorts_t {
  std::mutex mutex;
  std::vector<int> handles;
};

inline heldPorts_t& heldPorts() {
  static heldPorts_t held;
  return held;
}

}  // namespace detail

// A port nobody else holds, held until the running test ends (see above; a program without
// tests holds it to its end); 0 when none is free. Each test program walks the range from its
// own random start, so parallel programs seldom even try the same port.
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
    // Without address reuse the bind fails while anything holds the port on any address: a
    // server, a lingering connection of its last user, another program's holder.
    if (::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(handle);
      continue;
    }
    const int on = 1;
    ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    detail::heldPorts_t& held = detail::heldPorts();
    std::lock_guard guard(held.mutex);
    held.handles.push_back(handle);
    return port;
  }
  return 0;
}

// A listener made by hand for a test, on the address and port (0: one the system picks),
// asking for address reuse so that it binds a port held for the test; -1 when it cannot.
inline int listeningSocket(const char* address, int32_t port, int backlog) {
  const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0) return -1;
  const int on = 1;
  ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, address, &where.sin_addr) != 1 ||
      ::bind(handle, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
      ::listen(handle, backlog) != 0) {
    ::close(handle);
    return -1;
  }
  return handle;
}

// Lets go of the ports held so far: the test programs do so at the end of every test, once
// the programs the test started are gone.
inline void releaseTestPorts() {
  detail::heldPorts_t& held = detail::heldPorts();
  std::lock_guard guard(held.mutex);
  for (int handle : held.handles) ::close(handle);
  held.handles.clear();
}

}  // namespace qvtest
