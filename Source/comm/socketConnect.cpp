/*
 * Opens IPv4 client sockets, fills in their addresses and connects them in a way that a stop event
 * can interrupt. The connect runs in non-blocking mode and is polled in short steps, with the stop
 * event looked at before each one.
 */
#include "socketConnect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

int newStreamSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

bool ipv4SocketAddress(const std::string& dotted, int32_t port, sockaddr_in& address) {
  address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  return inet_pton(AF_INET, dotted.c_str(), &address.sin_addr) == 1;
}

int connectUnlessStopped(int handle, const sockaddr_in& peer, qvplatform::event_t& stopEvent) {
  const int flags = fcntl(handle, F_GETFL);
  fcntl(handle, F_SETFL, flags | O_NONBLOCK);
  int result = ::connect(handle, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
  if (result != 0 && errno == EINPROGRESS) {
    for (;;) {
      if (stopEvent.isSet()) {
        errno = ECANCELED;
        break;
      }
      pollfd done{handle, POLLOUT, 0};
      const int ready = ::poll(&done, 1, connectStepMs);
      if (ready < 0 && errno != EINTR) break;
      if (ready <= 0) continue;
      int error = 0;
      socklen_t size = sizeof error;
      // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
      getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size);
      errno = error;
      result = error == 0 ? 0 : -1;
      break;
    }
  }
  // Restoring the flags could overwrite errno, which the caller needs to learn why the connect
  // failed.
  const int saved = errno;
  fcntl(handle, F_SETFL, flags);
  errno = saved;
  return result;
}

bool bindSourceAddress(int handle, const std::string& dotted) {
  sockaddr_in source{};
  // Port 0 leaves the choice of the source port to the system.
  return dotted.empty() ||
         (ipv4SocketAddress(dotted, 0, source) &&
          ::bind(handle, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0);
}
