#pragma once
// Loopback helpers for the socket tests: free ports, plain client connections, thread counts.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testPorts.h"

namespace sockettest {

// A port held for the test on every address, where nothing answers but the test's own server.
inline int32_t freePort() { return qvtest::unusedTestPort(); }

// A plain blocking TCP client of the system's own sockets.
class rawClient_t {
 public:
  rawClient_t() = default;
  rawClient_t(const char* address, int32_t port) { connectTo(address, port); }
  ~rawClient_t() { close(); }
  rawClient_t(const rawClient_t&) = delete;
  rawClient_t& operator=(const rawClient_t&) = delete;

  bool connectTo(const char* address, int32_t port) {
    close();
    handle = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    return ::connect(handle, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // Makes this a plain listener that accepts nothing by itself: to hold a port, or to play a
  // hand-made server.
  bool listenOn(const char* address, int32_t port, int backlog = 4) {
    close();
    handle = qvtest::listeningSocket(address, port, backlog);
    return handle >= 0;
  }
  void close() {
    if (handle >= 0) ::close(handle);
    handle = -1;
  }
  bool sendAll(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(handle, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // Exactly n bytes, or fewer when the connection ends or nothing comes for a long time.
  std::string receiveExactly(size_t n, int timeoutMs = 20000) {
    std::string got;
    while (got.size() < n) {
      pollfd p{handle, POLLIN, 0};
      if (::poll(&p, 1, timeoutMs) <= 0) break;
      char buffer[4096];
      ssize_t r = ::recv(handle, buffer, std::min(sizeof buffer, n - got.size()), 0);
      if (r <= 0) break;
      got.append(buffer, static_cast<size_t>(r));
    }
    return got;
  }
  // True when the server has closed the connection (waits for it, bounded).
  bool seesEnd(int timeoutMs = 20000) {
    pollfd p{handle, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char byte;
    return ::recv(handle, &byte, 1, 0) <= 0;
  }
  int handle = -1;
};

// The number of threads of this process.
inline int threadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(tasks);
  }
  return count;
}

}  // namespace sockettest
