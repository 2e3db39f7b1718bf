#include "basicSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>

#include "hostAddress.h"
#include "sharedNames.h"
#include "socketPool.h"
#include "systemInfo.h"
#include "textEncoding.h"

using qvplatform::event_t;
using qvplatform::INFINITE;
using qvplatform::INVALID_HANDLE_VALUE;
using qvplatform::scopedLock_t;
using qvplatform::WAIT_OBJECT_0;

namespace {

// A failure of a socket thread's set-up, carrying the error number of the call that failed.
struct socketFailure_t {
  std::wstring text;
  int error;
};

[[noreturn]] void fail(const wchar_t* text) { throw socketFailure_t{text, errno}; }

std::mutex g_reporterMutex;
socketFailureReporter_t g_reporter;

void reportFailure(const std::wstring& caption, const std::wstring& text) {
  socketFailureReporter_t reporter;
  {
    std::lock_guard lock(g_reporterMutex);
    reporter = g_reporter;
  }
  if (reporter) {
    reporter(caption, text);
  } else {
    std::cerr << qvplatform::utf8FromWide(caption) << ": " << qvplatform::utf8FromWide(text)
              << std::endl;
  }
}

bool addressOf(const std::string& dotted, int32_t port, sockaddr_in& address) {
  address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  return inet_pton(AF_INET, dotted.c_str(), &address.sin_addr) == 1;
}

int newStreamSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

// True when there is no source address to bind, or the socket is bound to it.
bool bindSource(int handle, const std::string& from) {
  sockaddr_in source{};
  return from.empty() || (addressOf(from, 0, source) &&
                          ::bind(handle, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0);
}

// Lets a restarted server bind its port while connections of the last run linger in TIME_WAIT.
void allowAddressReuse(int handle) {
  int on = 1;
  setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

}  // namespace

void setSocketFailureReporter(socketFailureReporter_t reporter) {
  std::lock_guard lock(g_reporterMutex);
  g_reporter = std::move(reporter);
}

basicSocket_t::basicSocket_t() = default;

basicSocket_t::basicSocket_t(int acceptedHandle, basicSocket_t* listener)
    : connected(true), parent(listener), lock(listener->lock), mainSocket(acceptedHandle) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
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
  if (socketThreadHandle.isRunning()) return true;
  {
    scopedLock_t guard(lock);
    host = toHost.empty() ? std::wstring(loopbackHostName) : toHost;
    local = toHost.empty();
    port = toPort;
    serverMode = false;
  }
  return socketThreadHandle.start(socketThreadRoutine, this) != INVALID_HANDLE_VALUE;
}

void basicSocket_t::setSourceAddress(const std::string& address) {
  scopedLock_t guard(lock);
  sourceAddress = address;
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
  socketThreadId = qvplatform::currentThreadId();
  if (connected) {
    receiveLoop();
    endEvent.set();
    return;
  }
  const bool listener = serverMode;
  try {
    if (listener) {
      runListener();
    } else {
      runClient();
    }
  } catch (const socketFailure_t& failure) {
    errno = failure.error;
    reportFailure(L"3D Printer TCP/IP Sockets Manager",
                  L"Sockets failed: " + failure.text + L"\n" + L"Last error is: " +
                      getLastErrorText() + L"\n" +
                      L"program is non-functional. Please call technical support.");
  }
  if (listener) listenerEndedEvent.set();
}

void basicSocket_t::runClient() {
  const int handle = newStreamSocket();
  if (handle < 0) fail(L"Failed to create main connection socket");
  {
    scopedLock_t guard(lock);
    retireHandle(mainSocket);  // the socket of an earlier attempt
    mainSocket = handle;
  }
  const std::optional<std::string> address = resolveHostAddress(getHost());
  sockaddr_in peer{};
  int result = -1;
  std::string from;
  {
    scopedLock_t guard(lock);
    from = sourceAddress;
  }
  if (!bindSource(handle, from)) {
    errno = EADDRNOTAVAIL;
  } else if (address && addressOf(*address, port, peer)) {
    if (isThisComputerAddress(*address)) {
      scopedLock_t guard(lock);
      local = true;
      host = loopbackHostName;
    }
    result = connectUnlessStopped(handle, peer);
  } else {
    errno = EHOSTUNREACH;
  }
  if (result != 0) {
    connectError = errno;
    endEvent.set();
    onConnectFailed();
    return;
  }
  connected = true;
  receiveLoop();
  endEvent.set();
}

// A connect to a host that does not answer takes minutes; closeAll must not wait for it.
int basicSocket_t::connectUnlessStopped(int handle, const sockaddr_in& peer) {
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
      getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size);
      errno = error;
      result = error == 0 ? 0 : -1;
      break;
    }
  }
  const int saved = errno;
  fcntl(handle, F_SETFL, flags);
  errno = saved;
  return result;
}

void basicSocket_t::runListener() {
  const int loopback = newStreamSocket();
  if (loopback < 0) fail(L"Failed to create the loopback listener socket");
  {
    scopedLock_t guard(lock);
    mainSocket = loopback;
  }
  const std::optional<std::string> loopbackAddress = resolveHostAddress(getHost());
  sockaddr_in address{};
  if (!loopbackAddress || !addressOf(*loopbackAddress, port, address)) {
    errno = EADDRNOTAVAIL;
    fail(L"Failed to resolve the loopback listener address");
  }
  allowAddressReuse(loopback);
  if (::bind(loopback, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    fail(L"Failed to bind the loopback listener socket");
  if (::listen(loopback, SOMAXCONN) != 0) fail(L"Failed to listen on the loopback listener socket");

  const int own = newStreamSocket();
  if (own < 0) fail(L"Failed to create our-host socket");
  {
    scopedLock_t guard(lock);
    secondSocket = own;
  }
  allowAddressReuse(own);
  bool ownListening = false;
  while (!stopEvent.isSet() && serverMode) {
    // Listening on the own address already: the first listener serves it.
    if (!ownListening && ownHostAddress() != *loopbackAddress) {
      sockaddr_in ownAddress{};
      if (!addressOf(ownHostAddress(), port, ownAddress)) {
        errno = EADDRNOTAVAIL;
        fail(L"Failed to get our-host address");
      }
      // The port may be taken on this interface; the bind is tried again on every pass.
      if (::bind(own, reinterpret_cast<sockaddr*>(&ownAddress), sizeof ownAddress) == 0) {
        if (::listen(own, SOMAXCONN) != 0) fail(L"Listen to our-host socket failed");
        ownListening = true;
      }
    }
    listeningEvent.set();
    pollfd listeners[2] = {{loopback, POLLIN, 0}, {own, POLLIN, 0}};
    const int ready = ::poll(listeners, ownListening ? 2 : 1, listenerPassMs);
    if (ready == 0) continue;
    if (ready < 0) {
      if (errno == EINTR) continue;
      fail(L"Call to select failed");
    }
    if (stopEvent.isSet() || !serverMode) break;
    if (listeners[0].revents != 0) {
      acceptOne(loopback, true);
    } else if (ownListening && listeners[1].revents != 0) {
      acceptOne(own, false);
    }
  }
}

void basicSocket_t::acceptOne(int listenerHandle, bool viaLoopback) {
  const int handle = ::accept4(listenerHandle, nullptr, nullptr, SOCK_CLOEXEC);
  if (handle < 0) return;
  scopedLock_t guard(lock);
  std::unique_ptr<basicSocket_t> child;
  if (!stopEvent.isSet() && serverMode &&
      static_cast<int64_t>(children.size()) < getMaxChildThreads()) {
    child = createChildSocket(handle);
  }
  if (child == nullptr) {
    ::close(handle);
    return;
  }
  child->local = viaLoopback;
  basicSocket_t* connection = child.get();
  addChild(std::move(child));
  assignChildThread(connection);
}

void basicSocket_t::assignChildThread(basicSocket_t* child) {
  scopedLock_t guard(lock);
  if (!pool) pool = std::make_unique<socketPool_t>(*this, stopEvent);
  // With every pool thread busy and the pool full, the connection runs on a thread of its own.
  if (!pool->assign(child, getMaxChildThreads()))
    child->socketThreadHandle.start(socketThreadRoutine, child);
}

void basicSocket_t::receiveLoop() {
  const uint32_t size = getBufferSize();
  if (!receiveBuffer) receiveBuffer = std::make_unique<uint8_t[]>(size + 2);
  onConnect();
  for (;;) {
    answeredEvent.reset();
    if (stopEvent.isSet()) break;
    const int32_t length = receiveMessage();
    if (length <= 0) break;
    receiveBuffer[length] = 0;
    receiveBuffer[length + 1] = 0;
    receivedLength = length;
    messageEvent.set();
    processMessage();
    if (stopEvent.isSet()) break;
    while (!answeredEvent.wait(getKeepAliveMs())) {
      if (!probeConnection()) break;
    }
  }
  connected = false;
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
  startMessage();
  for (;;) {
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
  const ssize_t result = ::recv(handle, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (result > 0) return true;
  if (result == 0) return false;
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

void basicSocket_t::send(const void* bytes, int32_t length) {
  const int handle = mainHandle();
  const auto* next = static_cast<const uint8_t*>(bytes);
  int32_t left = length;
  while (handle >= 0 && left > 0) {
    const ssize_t sent = ::send(handle, next, static_cast<size_t>(left), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) break;
    next += sent;
    left -= static_cast<int32_t>(sent);
  }
  answeredEvent.set();
}

bool basicSocket_t::waitForMessage(uint32_t milliseconds) {
  return messageEvent.wait(milliseconds);
}

bool basicSocket_t::hasEnded() { return endEvent.isSet(); }

bool basicSocket_t::waitUntilListening(uint32_t milliseconds) {
  event_t* events[2] = {&listeningEvent, &listenerEndedEvent};
  qvplatform::waitForMultipleEvents(2, events, false, milliseconds);
  return listeningEvent.isSet();
}

void basicSocket_t::addChild(std::unique_ptr<basicSocket_t> socket) {
  scopedLock_t guard(lock);
  socket->parent = this;
  children.push_back(std::move(socket));
}

bool basicSocket_t::hasChild(basicSocket_t* socket) {
  scopedLock_t guard(lock);
  for (const std::unique_ptr<basicSocket_t>& child : children) {
    if (child.get() == socket) return true;
  }
  return false;
}

std::unique_ptr<basicSocket_t> basicSocket_t::removeChild(basicSocket_t* socket) {
  scopedLock_t guard(lock);
  for (auto i = children.begin(); i != children.end(); ++i) {
    if (i->get() == socket) {
      std::unique_ptr<basicSocket_t> taken = std::move(*i);
      children.erase(i);
      return taken;
    }
  }
  return nullptr;
}

// Deleted outside the lock: a connection's destructor waits for its thread, which may want
// the lock on its way out.
void basicSocket_t::deleteChild(basicSocket_t* socket) { removeChild(socket).reset(); }

void basicSocket_t::deleteClosedChildren() {
  std::vector<std::unique_ptr<basicSocket_t>> ended;
  {
    scopedLock_t guard(lock);
    for (auto i = children.begin(); i != children.end();) {
      if ((*i)->hasEnded()) {
        ended.push_back(std::move(*i));
        i = children.erase(i);
      } else {
        ++i;
      }
    }
  }
}

size_t basicSocket_t::childCount() {
  scopedLock_t guard(lock);
  return children.size();
}

std::vector<basicSocket_t*> basicSocket_t::getChildren() {
  scopedLock_t guard(lock);
  std::vector<basicSocket_t*> list;
  for (const std::unique_ptr<basicSocket_t>& child : children) list.push_back(child.get());
  return list;
}

size_t basicSocket_t::poolThreadCount() {
  scopedLock_t guard(lock);
  return pool ? pool->threadCount() : 0;
}

void basicSocket_t::retireHandle(std::atomic<int>& handle) {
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
  std::vector<std::unique_ptr<basicSocket_t>> taken;
  {
    scopedLock_t guard(lock);
    serverMode = false;
    taken.swap(children);
  }
  taken.clear();
  scopedLock_t guard(lock);
  serverMode = false;
  stopEvent.set();
  retireHandle(mainSocket);
  connected = false;
}

void basicSocket_t::closeAll() {
  std::vector<std::unique_ptr<basicSocket_t>> taken;
  {
    scopedLock_t guard(lock);
    if (closed) return;
    closed = true;
    // Stopped first: the listener adds no connection accepted while the children are deleted.
    stopEvent.set();
    // Taken out, not only copied: a pool thread must not find them among the children.
    taken.swap(children);
  }
  taken.clear();
  answeredEvent.set();
  {
    scopedLock_t guard(lock);
    retireHandle(mainSocket);
    retireHandle(secondSocket);
  }
  if (qvplatform::currentThreadId() != socketThreadId) socketThreadHandle.waitAndClose(INFINITE);
  if (servedByPool) endEvent.wait(INFINITE);
  {
    // A socket thread that started just before may have made its sockets after the above.
    scopedLock_t guard(lock);
    retireHandle(mainSocket);
    retireHandle(secondSocket);
  }
  std::unique_ptr<socketPool_t> threads;
  {
    scopedLock_t guard(lock);
    threads.swap(pool);
  }
  threads.reset();
  closeRetiredHandles();
  receiveBuffer.reset();
}
