/*
 * Runs a TCP connection on a thread of its own, taking one whole message at a time and waiting for
 * its answer before reading the next. connect and listen only record the target and start the
 * thread; socketThread then picks the role, and client and accepted connections both end up in
 * receiveLoop. Other threads steer that loop through events: send sets answeredEvent, while
 * stopEvent together with a socket shutdown ends it. With a send deadline, send only fills the
 * outbox and the connection's thread writes it out. Descriptors are shut down first and closed in
 * closeAll, after the thread has ended.
 */
#include "basicSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "hostAddress.h"
#include "sharedNames.h"
#include "socketConnect.h"
#include "socketListener.h"
#include "textEncoding.h"

using qvplatform::INFINITE;
using qvplatform::INVALID_HANDLE_VALUE;
using qvplatform::scopedLock_t;

namespace {

uint64_t socketClockMs() {
  // The steady clock keeps deadlines right when the system time is changed.
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

basicSocket_t::basicSocket_t() = default;

basicSocket_t::basicSocket_t(int acceptedHandle, basicSocket_t* listener)
    : connected(true), acceptedConnection(true), parent(listener), lock(listener->lock),
      mainSocket(acceptedHandle) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  // If the peer cannot be read, host stays empty and port 0, but the connection is served all the
  // same.
  if (getpeername(acceptedHandle, reinterpret_cast<sockaddr*>(&peer), &size) == 0) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    host = qvplatform::wideFromUtf8(text);
    port = ntohs(peer.sin_port);
  }
}

basicSocket_t::~basicSocket_t() = default;

messageCompleteness_t basicSocket_t::measureMessage(const uint8_t*, int32_t) {
  return messageCompleteness_t::complete;
}

bool basicSocket_t::connect(const std::wstring& toHost, int32_t toPort) {
  // A running thread keeps its old target: the new host and port are ignored and the call still
  // returns true.
  if (socketThreadHandle.isRunning()) return true;
  {
    scopedLock_t guard(lock);
    host = toHost.empty() ? std::wstring(loopbackHostName) : toHost;
    local = toHost.empty();
    port = toPort;
    serverMode = false;
  }
  // True means only that the thread started; the outcome comes later through onConnect or
  // onConnectFailed.
  return socketThreadHandle.start(socketThreadRoutine, this) != INVALID_HANDLE_VALUE;
}

void basicSocket_t::setSourceAddress(const std::string& address) {
  scopedLock_t guard(lock);
  sourceAddress = address;
}

void basicSocket_t::setMovedServerAddress(const std::string& address) {
  scopedLock_t guard(lock);
  movedServerAddress = address;
}

bool basicSocket_t::listen(int32_t onPort) { return listen(onPort, loopbackHostName); }

bool basicSocket_t::listen(int32_t onPort, const std::wstring& address) {
  if (socketThreadHandle.isRunning()) return true;
  {
    scopedLock_t guard(lock);
    port = onPort;
    serverMode = true;
    host = address;
    local = true;
    if (!listening) listening = std::make_unique<socketListener_t>(stopEvent);
  }
  return socketThreadHandle.start(socketThreadRoutine, this) != INVALID_HANDLE_VALUE;
}

std::wstring basicSocket_t::getHost() {
  scopedLock_t guard(lock);
  return host;
}

uint32_t basicSocket_t::socketThreadRoutine(void* self) {
  static_cast<basicSocket_t*>(self)->socketThread();
  return 0;
}

void basicSocket_t::socketThread() {
  // closeAll compares this id with its caller's, so that the thread never waits for its own end.
  socketThreadId = qvplatform::currentThreadId();
  // An accepted connection closed before its thread came only ends: it has nothing to
  // connect to.
  if (acceptedConnection) {
    receiveLoop();
    endEvent.set();
  } else if (serverMode) {
    listening->run(port, getHost(), [this](int handle, bool viaLoopback) {
      acceptConnection(handle, viaLoopback);
    });
  } else {
    try {
      runClient();
    } catch (const socketFailure_t& failure) {
      reportSocketFailure(failure);
    }
  }
}

void basicSocket_t::runClient() {
  const int handle = newStreamSocket();
  if (handle < 0) failSocket(L"Failed to create main connection socket");
  {
    scopedLock_t guard(lock);
    retireHandle(mainSocket);  // the socket of an earlier attempt
    mainSocket = handle;
  }
  sockaddr_in peer{};
  int result = -1;
  std::string from;
  std::string moved;
  {
    // Copied under the lock, so that resolving and connecting, which may take long, run without
    // it.
    scopedLock_t guard(lock);
    from = sourceAddress;
    moved = movedServerAddress;
  }
  const std::optional<std::string> address =
      moved.empty() ? resolveHostAddress(getHost()) : std::optional<std::string>(moved);
  if (!bindSourceAddress(handle, from)) {
    // Each failing path leaves its reason in errno, which is where connectError is taken from
    // below.
    errno = EADDRNOTAVAIL;
  } else if (address && ipv4SocketAddress(*address, port, peer)) {
    if (!moved.empty() || isThisComputerAddress(*address)) {
      scopedLock_t guard(lock);
      local = true;
      host = loopbackHostName;
    }
    result = connectUnlessStopped(handle, peer, stopEvent);
  } else {
    errno = EHOSTUNREACH;
  }
  if (result != 0) {
    // Read before anything else, as later calls may overwrite errno. endEvent is set next, so
    // onConnectFailed already sees hasEnded() as true.
    connectError = errno;
    endEvent.set();
    onConnectFailed();
    return;
  }
  connected = true;
  receiveLoop();
  endEvent.set();
}

void basicSocket_t::acceptConnection(int handle, bool viaLoopback) {
  children.joinIdlePoolThreads();
  std::unique_ptr<basicSocket_t> unserved;
  {
    // Held from the check until the child is served. stopEvent is set under the same lock, so a
    // stop cannot slip in between the check and addChild. addChild takes the lock again, so it
    // must be re-entrant.
    scopedLock_t guard(lock);
    std::unique_ptr<basicSocket_t> child;
    // With a limit of 10 and 10 children held, 10 < 10 fails and the new connection is closed.
    if (!stopEvent.isSet() && serverMode &&
        static_cast<int64_t>(children.count()) < getMaxChildThreads()) {
      child = createChildSocket(handle);
    }
    if (child == nullptr) {
      ::close(handle);
      return;
    }
    child->local = viaLoopback;
    basicSocket_t* connection = child.get();
    addChild(std::move(child));
    // With every pool thread busy and the pool full, the connection runs on a thread of its
    // own; one that gets no thread at all is closed.
    if (!children.serve(connection, getMaxChildThreads()) &&
        connection->socketThreadHandle.start(socketThreadRoutine, connection) ==
            INVALID_HANDLE_VALUE) {
      // No thread ran for this connection, so none would mark it as ended.
      connection->endEvent.set();
      unserved = removeChild(connection);
    }
  }
  // Deleted outside the lock, as every ended connection is.
  unserved.reset();
}

void basicSocket_t::receiveLoop() {
  // The two extra bytes hold the closing zeros even when a message fills the buffer: with a size
  // of 4096 they land at 4096 and 4097.
  const uint32_t size = getBufferSize();
  if (!receiveBuffer) receiveBuffer = std::make_unique<uint8_t[]>(size + 2);
  if (getSendDeadlineMs() != 0) {
    std::lock_guard guard(outboxMutex);
    // Made before onConnect, so that an answer sent from there can already wake the thread. Bytes
    // queued earlier are not lost, since waitForInput flushes before it first waits.
    if (outboxWakeHandle < 0) outboxWakeHandle = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  onConnect();
  for (;;) {
    // Reset before the stop check, in this order: closeAll sets stopEvent before answeredEvent, so
    // if this reset wipes out its wake-up, the next line still sees the stop. It also comes before
    // processMessage, which may answer right away.
    answeredEvent.reset();
    if (stopEvent.isSet()) break;
    const int32_t length = receiveMessage();
    if (length <= 0) break;
    receiveBuffer[length] = 0;
    receiveBuffer[length + 1] = 0;
    receivedLength = length;
    ++messageCount;
    messageEvent.set();
    processMessage();
    if (stopEvent.isSet()) break;
    // Each time the keep-alive interval passes without an answer, the peer is probed. The break
    // leaves only this inner loop; the next receive then finds the connection ended and leaves the
    // outer one.
    while (!answeredEvent.wait(getKeepAliveMs())) {
      if (!probeConnection()) break;
    }
  }
  connected = false;
  // The peer learns at once that the connection ended (a deadline, a send that failed, an
  // end after the last answer), not only when the connection is deleted.
  if (getSendDeadlineMs() != 0) shutDownSockets();
  onDisconnect();
}

// TCP keeps no message boundaries: a message may come in many pieces, so bytes are gathered
// until measureMessage says that they hold a whole message (or the buffer is full). The
// wire bytes are those of one archive stream, with no length in front; strict alternation
// of message and answer means nothing of the next message can arrive behind this one.
int32_t basicSocket_t::receiveMessage() {
  const int handle = mainHandle();
  if (handle < 0) return -1;
  const int32_t size = static_cast<int32_t>(getBufferSize());
  uint8_t* buffer = receiveBuffer.get();
  int32_t length = 0;
  const uint32_t deadlineMs = getMessageDeadlineMs();
  // One deadline covers the whole message, so a peer that trickles bytes gains no time.
  const uint64_t deadline = deadlineMs != 0 ? socketClockMs() + deadlineMs : 0;
  // Without an outbox or a deadline recv itself waits.
  const bool waits = deadlineMs != 0 || getSendDeadlineMs() != 0;
  startMessage();
  for (;;) {
    if (waits && !waitForInput(deadline)) return -1;
    // There is always room here, because a full buffer has returned below: with 4000 of 4096 bytes
    // filled, at most 96 are read. A request for 0 bytes would look like a closed connection.
    const ssize_t received = ::recv(handle, buffer + length, size - length, 0);
    if (received < 0 && errno == EINTR) continue;
    // A connection that ends inside a message leaves nothing that could be answered.
    if (received <= 0) return length == 0 ? static_cast<int32_t>(received) : -1;
    length += static_cast<int32_t>(received);
    if (length >= size) return length;
    switch (measureMessage(buffer, length)) {
      case messageCompleteness_t::complete:
        return length;
      case messageCompleteness_t::incomplete:
        continue;
      // Quiet for openTailSettleMs ends the message; if more bytes arrive, they are added and the
      // whole is measured again. An error or end also makes poll return, and recv then reports it.
      case messageCompleteness_t::completeUnlessMoreFollows: {
        pollfd more{handle, POLLIN, 0};
        int ready;
        do {
          ready = ::poll(&more, 1, openTailSettleMs);
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) return length;
        continue;
      }
    }
  }
}

// The peer is still there unless its side has closed or the connection has failed.
bool basicSocket_t::probeConnection() {
  const int handle = mainHandle();
  if (handle < 0) return false;
  uint8_t byte;
  // Peeking leaves the byte in the stream for the next receiveMessage, and the call does not wait
  // when there is none.
  const ssize_t result = ::recv(handle, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (result > 0) return true;
  if (result == 0) return false;
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

bool basicSocket_t::waitForInput(uint64_t deadline) {
  const int handle = mainHandle();
  for (;;) {
    if (!flushOutbox()) return false;
    // Tested after the flush, so what the outbox held at that point has been sent.
    if (endWhenSent) return false;
    int timeout = -1;
    if (deadline != 0) {
      const uint64_t now = socketClockMs();
      if (now >= deadline) {
        onMessageTimedOut();
        return false;
      }
      // Only the rest is waited for: with a deadline of 10000 and a clock of 9400, 600 ms remain.
      timeout = static_cast<int>(deadline - now);
    }
    int wake;
    {
      std::lock_guard guard(outboxMutex);
      wake = outboxWakeHandle;
    }
    pollfd waits[2] = {{handle, POLLIN, 0}, {wake, POLLIN, 0}};
    // Without a wake descriptor only the first entry is polled, and the second keeps its revents
    // of 0.
    const int ready = ::poll(waits, wake >= 0 ? 2 : 1, timeout);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    if (waits[1].revents != 0) {
      uint64_t count;
      // Reading sets the counter back to zero; otherwise poll would return at once on every pass.
      // The loop then goes back to flush the outbox.
      [[maybe_unused]] const ssize_t ignored = ::read(wake, &count, sizeof count);
    }
    // An ended or failed connection is readable too: recv then tells.
    if (waits[0].revents != 0) return true;
  }
}

bool basicSocket_t::flushOutbox() {
  const int handle = mainHandle();
  const uint32_t deadlineMs = getSendDeadlineMs();
  for (;;) {
    std::vector<uint8_t> pending;
    {
      std::lock_guard guard(outboxMutex);
      if (outboxOverflowed) return false;
      // Taken out under the mutex and sent without it, so a thread calling send never waits for a
      // slow peer. The outer loop picks up what was added meanwhile.
      pending.swap(outbox);
    }
    if (pending.empty()) return true;
    if (handle < 0) return false;
    size_t done = 0;
    uint64_t lastProgress = socketClockMs();
    while (done < pending.size()) {
      // MSG_NOSIGNAL turns a broken connection into an error instead of a signal that could end
      // the process; MSG_DONTWAIT lets the deadline below decide how long to wait.
      const ssize_t sent =
          ::send(handle, pending.data() + done, pending.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        done += static_cast<size_t>(sent);
        lastProgress = socketClockMs();
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        const uint64_t now = socketClockMs();
        // The time runs from the last byte taken, not from the start. With a deadline of 5000 and
        // progress at 20000, a full socket at 23000 is waited on for 2000 ms more, and each
        // accepted piece starts the time anew.
        if (now >= lastProgress + deadlineMs) {
          onSendTimedOut();
          return false;
        }
        pollfd writable{handle, POLLOUT, 0};
        const int ready = ::poll(&writable, 1, static_cast<int>(lastProgress + deadlineMs - now));
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0 && (writable.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
        continue;
      }
      return false;
    }
  }
}

void basicSocket_t::endAfterSending() {
  // Without an outbox, send has already written its bytes when it returns, so nothing is left to
  // wait for.
  if (getSendDeadlineMs() == 0) {
    disconnect();
    return;
  }
  // Set before the wake-up, so that the woken thread finds it.
  endWhenSent = true;
  std::lock_guard guard(outboxMutex);
  if (outboxWakeHandle >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(outboxWakeHandle, &one, sizeof one);
  }
}

void basicSocket_t::send(const void* bytes, int32_t length) {
  if (getSendDeadlineMs() != 0) {
    {
      std::lock_guard guard(outboxMutex);
      const auto* first = static_cast<const uint8_t*>(bytes);
      // Exactly 16777216 bytes still fit. One more drops all that is queued and sets a flag that
      // stays set, so the next flush fails and the connection ends rather than sending a stream
      // with a gap.
      if (outbox.size() + static_cast<size_t>(std::max(length, 0)) > outboxLimitBytes) {
        outboxOverflowed = true;
        outbox.clear();
      } else if (length > 0) {
        outbox.insert(outbox.end(), first, first + length);
      }
      if (outboxWakeHandle >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(outboxWakeHandle, &one, sizeof one);
      }
    }
    // Set after an overflow too: the receive loop must move on to reach the flush that ends the
    // connection.
    answeredEvent.set();
    return;
  }
  const int handle = mainHandle();
  const auto* next = static_cast<const uint8_t*>(bytes);
  int32_t left = length;
  while (handle >= 0 && left > 0) {
    // A send may take only a part: of 10000 bytes with 6000 taken, the next pass offers the
    // remaining 4000.
    const ssize_t sent = ::send(handle, next, static_cast<size_t>(left), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) break;
    next += sent;
    left -= static_cast<int32_t>(sent);
  }
  // Set even when sending failed, or the receive loop would go on waiting for an answer.
  answeredEvent.set();
}

bool basicSocket_t::waitForMessage(uint32_t milliseconds) {
  return messageEvent.wait(milliseconds);
}

bool basicSocket_t::hasEnded() { return endEvent.isSet(); }

bool basicSocket_t::waitUntilListening(uint32_t milliseconds) {
  socketListener_t* listener;
  {
    scopedLock_t guard(lock);
    // Only the pointer is read under the lock; the wait itself leaves it free for the listener's
    // thread. Before the first listen there is none, and the result is false without a wait.
    listener = listening.get();
  }
  return listener != nullptr && listener->waitUntilListening(milliseconds);
}

void basicSocket_t::addChild(std::unique_ptr<basicSocket_t> socket) {
  scopedLock_t guard(lock);
  socket->parent = this;
  children.add(std::move(socket));
}

void basicSocket_t::retireHandle(std::atomic<int>& handle) {
  // The exchange hands the descriptor to one caller, so repeated shutdowns neither retire nor
  // close it twice. Callers hold the lock, which guards retiredHandles.
  const int value = handle.exchange(-1);
  if (value < 0) return;
  // Wakes a thread blocked in recv, accept or poll on it; the number is closed later.
  ::shutdown(value, SHUT_RDWR);
  retiredHandles.push_back(value);
}

void basicSocket_t::closeRetiredHandles() {
  std::vector<int> handles;
  {
    scopedLock_t guard(lock);
    handles.swap(retiredHandles);
  }
  for (int handle : handles) ::close(handle);
}

void basicSocket_t::disconnect() {
  {
    scopedLock_t guard(lock);
    // Cleared first, so that acceptConnection refuses newcomers while the children are being
    // deleted.
    serverMode = false;
  }
  // Runs without the lock, because a child's destructor waits for a thread that may need it.
  children.takeAll().clear();
  scopedLock_t guard(lock);
  serverMode = false;
  // Set before the shutdown, so that a thread woken by it finds the stop. This method does not
  // wait for the thread to end; closeAll does.
  stopEvent.set();
  shutDownSockets();
  connected = false;
}

void basicSocket_t::shutDownSockets() {
  scopedLock_t guard(lock);
  retireHandle(mainSocket);
  if (listening) listening->shutDown();
}

void basicSocket_t::closeAll() {
  {
    scopedLock_t guard(lock);
    // Later calls return at once, so a derived class's stopper and the one here may both call it.
    if (closed) return;
    closed = true;
    // Stopped first: the listener adds no connection accepted while the children are deleted.
    stopEvent.set();
  }
  // Taken out, not only copied: a pool thread must not find them among the children.
  children.takeAll().clear();
  // Frees a receive loop that waits for an answer; stopEvent is already set, so the loop ends
  // instead of reading on.
  answeredEvent.set();
  shutDownSockets();
  if (qvplatform::currentThreadId() != socketThreadId) socketThreadHandle.waitAndClose(INFINITE);
  if (servedByPool) endEvent.wait(INFINITE);
  // A socket thread that started just before may have made its sockets after the above.
  shutDownSockets();
  children.endPool();
  // The waits above are over, so no thread is still blocked on these numbers.
  closeRetiredHandles();
  if (listening) listening->closeHandles();
  receiveBuffer.reset();
  std::lock_guard guard(outboxMutex);
  if (outboxWakeHandle >= 0) ::close(outboxWakeHandle);
  // A late send sees -1 under the same mutex and skips the wake-up instead of writing to a closed
  // descriptor.
  outboxWakeHandle = -1;
}
