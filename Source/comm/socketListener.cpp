/*
 * Accepts connections on two sockets for one port, the loopback or given address and the host's
 * own address, and hands each to the caller's handler. run blocks its thread in listenOn until
 * stopEvent is set or a step fails; a failure is reported there and does not reach the caller.
 * Other threads use waitUntilListening to learn that the first socket is ready, and shutDown and
 * closeHandles to end the sockets. The list of handles is shared between these threads, so
 * handleMutex guards it.
 */
#include "socketListener.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "hostAddress.h"
#include "sharedNames.h"
#include "socketConnect.h"
#include "socketFailure.h"

namespace {

// Lets a restarted server bind its port while connections of the last run linger in TIME_WAIT.
void allowAddressReuse(int handle) {
  int on = 1;
  setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

}  // namespace

socketListener_t::socketListener_t(qvplatform::event_t& stopEvent) : stopEvent(stopEvent) {}

socketListener_t::~socketListener_t() { closeHandles(); }

void socketListener_t::run(int32_t port, const acceptHandler_t& accepted) {
  run(port, loopbackHostName, accepted);
}

void socketListener_t::run(int32_t port, const std::wstring& address,
                           const acceptHandler_t& accepted) {
  try {
    listenOn(port, address, accepted);
  } catch (const socketFailure_t& failure) {
    reportSocketFailure(failure);
  }
  // Set after a failure as well as a normal end, so that waitUntilListening wakes at once when the
  // set-up fails.
  endedEvent.set();
}

// Each socket created goes into the list, which is how shutDown and closeHandles reach it even if
// a later step throws. A failed creation is not listed.
int socketListener_t::addHandle() {
  const int handle = newStreamSocket();
  if (handle < 0) return handle;
  std::lock_guard guard(handleMutex);
  handles.push_back(handle);
  return handle;
}

void socketListener_t::listenOn(int32_t port, const std::wstring& firstAddress,
                                const acceptHandler_t& accepted) {
  const int loopback = addHandle();
  if (loopback < 0) failSocket(L"Failed to create the loopback listener socket");
  const std::optional<std::string> loopbackAddress = resolveHostAddress(firstAddress);
  sockaddr_in address{};
  if (!loopbackAddress || !ipv4SocketAddress(*loopbackAddress, port, address)) {
    errno = EADDRNOTAVAIL;
    failSocket(L"Failed to resolve the loopback listener address");
  }
  allowAddressReuse(loopback);
  if (::bind(loopback, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    failSocket(L"Failed to bind the loopback listener socket");
  if (::listen(loopback, SOMAXCONN) != 0)
    failSocket(L"Failed to listen on the loopback listener socket");

  const int own = addHandle();
  if (own < 0) failSocket(L"Failed to create our-host socket");
  allowAddressReuse(own);
  bool ownListening = false;
  int backOffMs = 0;
  while (!stopEvent.isSet()) {
    // Listening on the own address already: the first listener serves it.
    if (!ownListening && ownHostAddress() != *loopbackAddress) {
      sockaddr_in ownAddress{};
      if (!ipv4SocketAddress(ownHostAddress(), port, ownAddress)) {
        errno = EADDRNOTAVAIL;
        failSocket(L"Failed to get our-host address");
      }
      // The port may be taken on this interface; the bind is tried again on every pass.
      if (::bind(own, reinterpret_cast<sockaddr*>(&ownAddress), sizeof ownAddress) == 0) {
        if (::listen(own, SOMAXCONN) != 0) failSocket(L"Listen to our-host socket failed");
        ownListening = true;
      }
    }
    // Reached once the first socket listens, even if the bind to the own address failed; that
    // address is not needed to count as listening.
    listeningEvent.set();
    pollfd listeners[2] = {{loopback, POLLIN, 0}, {own, POLLIN, 0}};
    // The own socket is left out of the poll until it listens. The time limit brings the loop
    // round without any connection, to look at stopEvent and try the bind again.
    const int ready = ::poll(listeners, ownListening ? 2 : 1, listenerPassMs);
    if (ready == 0) continue;
    if (ready < 0) {
      if (errno == EINTR) continue;
      failSocket(L"Call to select failed");
    }
    if (stopEvent.isSet()) break;
    // When both sockets are ready the first one is served; the other connection stays in its
    // backlog for a later pass.
    const bool viaLoopback = listeners[0].revents != 0;
    if (!viaLoopback && !(ownListening && listeners[1].revents != 0)) continue;
    const int handle = ::accept4(viaLoopback ? loopback : own, nullptr, nullptr, SOCK_CLOEXEC);
    if (handle >= 0) {
      // After a success the next shortage starts again at the shortest wait, since doubling 0 is
      // clamped up to acceptBackOffFirstMs.
      backOffMs = 0;
      // The accepted handle is not in the list of handles, so closeHandles will not close it; that
      // is left to the handler's side.
      accepted(handle, viaLoopback);
    } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // The connection stays in the backlog and the poll would find it again at once: wait,
      // longer each time, for descriptors or memory to come free.
      backOffMs = std::clamp(backOffMs * 2, acceptBackOffFirstMs, acceptBackOffLastMs);
      ++acceptBackOffs;
      // Waiting on stopEvent instead of sleeping lets a stop cut the back-off short.
      stopEvent.wait(static_cast<uint32_t>(backOffMs));
    }
  }
}

// Returns on whichever event comes first; false means that the time ran out or that run ended
// before it could listen.
bool socketListener_t::waitUntilListening(uint32_t milliseconds) {
  qvplatform::event_t* events[2] = {&listeningEvent, &endedEvent};
  qvplatform::waitForMultipleEvents(2, events, false, milliseconds);
  return listeningEvent.isSet();
}

void socketListener_t::shutDown() {
  // Held through the loop so that closeHandles cannot take the list and close a handle whose
  // number might then belong to another file.
  std::lock_guard guard(handleMutex);
  for (int handle : handles) ::shutdown(handle, SHUT_RDWR);
}

void socketListener_t::closeHandles() {
  std::vector<int> closing;
  {
    std::lock_guard guard(handleMutex);
    // Emptying the list under the mutex means that a second call, such as the destructor's, finds
    // nothing to close twice.
    closing.swap(handles);
  }
  for (int handle : closing) ::close(handle);
}
