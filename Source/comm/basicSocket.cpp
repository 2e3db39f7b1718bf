#include "basicSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "hostAddress.h"
#include "sharedNames.h"
#include "socketConnect.h"
#include "socketListener.h"
#include "textEncoding.h"

using qvplatform::INFINITE;
using qvplatform::INVALID_HANDLE_VALUE;
using qvplatform::scopedLock_t;

basicSocket_t::basicSocket_t() = default;

basicSocket_t::basicSocket_t(int acceptedHandle, basicSocket_t* listener)
    : connected(true), acceptedConnection(true), parent(listener), lock(listener->lock),
      mainSocket(acceptedHandle) {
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
  const std::optional<std::string> address = resolveHostAddress(getHost());
  sockaddr_in peer{};
  int result = -1;
  std::string from;
  {
    scopedLock_t guard(lock);
    from = sourceAddress;
  }
  if (!bindSourceAddress(handle, from)) {
    errno = EADDRNOTAVAIL;
  } else if (address && ipv4SocketAddress(*address, port, peer)) {
    if (isThisComputerAddress(*address)) {
      scopedLock_t guard(lock);
      local = true;
      host = loopbackHostName;
    }
    result = connectUnlessStopped(handle, peer, stopEvent);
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

void basicSocket_t::acceptConnection(int handle, bool viaLoopback) {
  scopedLock_t guard(lock);
  std::unique_ptr<basicSocket_t> child;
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
  // With every pool thread busy and the pool full, the connection runs on a thread of its own.
  if (!children.serve(connection, getMaxChildThreads()))
    connection->socketThreadHandle.start(socketThreadRoutine, connection);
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
  socketListener_t* listener;
  {
    scopedLock_t guard(lock);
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
    serverMode = false;
  }
  children.takeAll().clear();
  scopedLock_t guard(lock);
  serverMode = false;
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
    if (closed) return;
    closed = true;
    // Stopped first: the listener adds no connection accepted while the children are deleted.
    stopEvent.set();
  }
  // Taken out, not only copied: a pool thread must not find them among the children.
  children.takeAll().clear();
  answeredEvent.set();
  shutDownSockets();
  if (qvplatform::currentThreadId() != socketThreadId) socketThreadHandle.waitAndClose(INFINITE);
  if (servedByPool) endEvent.wait(INFINITE);
  // A socket thread that started just before may have made its sockets after the above.
  shutDownSockets();
  children.endPool();
  closeRetiredHandles();
  if (listening) listening->closeHandles();
  receiveBuffer.reset();
}
