#pragma once
// A TCP connection that runs one receive loop of message and answer on its thread. It connects
// out as a client, or, told to listen, accepts connections of its own kind and holds them.

#include <atomic>
#include <climits>
#include <mutex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "acceptedConnections.h"
#include "handles.h"
#include "sharedLock.h"
#include "socketFailure.h"
#include "threadStopper.h"

class socketListener_t;

// How much of a message the bytes received so far hold.
enum class messageCompleteness_t : uint8_t {
  incomplete,                 // more bytes must come
  complete,                   // the message is whole
  completeUnlessMoreFollows,  // whole unless the peer is still sending (an open tail)
};

class basicSocket_t {
 public:
  // A client or a listener, started by connect or listen.
  basicSocket_t();
  // A connection accepted by the listener, which this socket shares its lock with.
  basicSocket_t(int acceptedHandle, basicSocket_t* listener);
  // closeAll runs from the stopper, the last member; a derived class whose threads reach
  // members of its own declares a stopper of its own as its last member.
  virtual ~basicSocket_t();

  virtual uint32_t getKeepAliveMs() = 0;
  virtual uint32_t getBufferSize() = 0;
  virtual void onConnect() {}
  virtual void onDisconnect() {}
  virtual void onConnectFailed() {}
  virtual void processMessage() {}
  // How much of one message the bytes received so far make; the receive loop gathers bytes
  // until the message is whole. By default every receive is one whole message. Called before
  // the first bytes of each message arrive.
  virtual void startMessage() {}
  virtual messageCompleteness_t measureMessage(const uint8_t* bytes, int32_t length);
  // Above 0, answers are not sent by the thread that makes them: they wait in a bounded outbox
  // that the connection's own thread sends, and a peer that takes none of its bytes for this
  // long is dropped (onSendTimedOut). 0: send blocks until every byte is out.
  virtual uint32_t getSendDeadlineMs() { return 0; }
  // Above 0, the next message must be whole within this long, else the connection ends
  // (onMessageTimedOut).
  virtual uint32_t getMessageDeadlineMs() { return 0; }
  virtual void onSendTimedOut() {}
  virtual void onMessageTimedOut() {}

  virtual bool connect(const std::wstring& host, int32_t port);
  // The address (dotted) a client connects from; empty: the one the system chooses. Set
  // before connect.
  void setSourceAddress(const std::string& address);
  // The address (dotted) a client reaches this computer's server at when that server moved
  // off the loopback address; the host keeps its name. Empty: the host's own. Set before
  // connect.
  void setMovedServerAddress(const std::string& address);
  // Sends every byte on the connection (a failure is not reported), or with an outbox puts
  // them there, then lets the receive loop take the next message.
  void send(const void* bytes, int32_t length);
  // An outbox holds at most this much; a connection whose answers pile up beyond it ends.
  static constexpr size_t outboxLimitBytes = size_t{16} << 20;
  // Ends the connection once what the outbox holds is sent (at once without an outbox).
  void endAfterSending();
  bool waitForMessage(uint32_t milliseconds);
  bool hasEnded();
  void disconnect();
  void closeAll();

  // The last message received: getReceivedLength() bytes followed by two zero bytes.
  const uint8_t* getReceivedBytes() const { return receiveBuffer.get(); }
  int32_t getReceivedLength() const { return receivedLength; }

  std::wstring getHost();
  int32_t getPort() const { return port; }
  bool isConnected() const { return connected; }
  bool isServerMode() const { return serverMode; }
  bool isLocal() const { return local; }
  bool isAccepted() const { return accepted; }
  void setAccepted(bool value) { accepted = value; }
  int32_t getConnectError() const { return connectError; }
  // The messages received whole so far.
  uint64_t getMessageCount() const { return messageCount; }
  // The listener (or group) that holds this connection.
  basicSocket_t* getParent() const { return parent; }
  qvplatform::sharedCriticalSection_t& getLock() { return lock; }
  qvplatform::event_t& getMessageEvent() { return messageEvent; }

  // How long the receive loop waits for more bytes of an open tail before it takes the
  // message as it stands.
  static constexpr int openTailSettleMs = 50;

  // As a listener (socketListener.h) or a group: the connections held (acceptedConnections.h).
  virtual bool listen(int32_t port);
  // A listener on that one address instead of the loopback address; the own-host address
  // is listened on as well unless it is the same one.
  bool listen(int32_t port, const std::wstring& address);
  // True once the listener accepts connections (on its own-host address too, unless that
  // address was taken); false when its set-up failed or the time ran out.
  bool waitUntilListening(uint32_t milliseconds);
  virtual int32_t getMaxChildThreads() { return INT_MAX; }
  // The socket of an accepted connection; none refuses it.
  virtual std::unique_ptr<basicSocket_t> createChildSocket(int /*handle*/) { return nullptr; }
  void addChild(std::unique_ptr<basicSocket_t> socket);
  bool hasChild(basicSocket_t* socket) { return children.has(socket); }
  // Takes the connection out of the children; the caller owns it from then on.
  std::unique_ptr<basicSocket_t> removeChild(basicSocket_t* socket) {
    return children.remove(socket);
  }
  // Deleted outside the lock: a connection's destructor waits for its thread, which may want
  // the lock on its way out.
  void deleteChild(basicSocket_t* socket) { removeChild(socket).reset(); }
  void deleteClosedChildren() { children.takeEnded(); }
  size_t childCount() { return children.count(); }
  // The children as they are now; hold the lock while using them.
  std::vector<basicSocket_t*> getChildren() { return children.list(); }
  size_t poolThreadCount() { return children.poolThreadCount(); }
  void setPoolIdleEndMs(uint32_t milliseconds) { children.setPoolIdleEndMs(milliseconds); }
  // The thread that runs the connection or the listener (0 before it started).
  uint32_t getSocketThreadId() const { return socketThreadId; }

 protected:
  int mainHandle() const { return mainSocket.load(); }

 private:
  friend class socketPool_t;

  static uint32_t socketThreadRoutine(void* self);
  void socketThread();
  void runClient();
  void acceptConnection(int handle, bool viaLoopback);
  void receiveLoop();
  int32_t receiveMessage();
  // Waits until the connection has bytes to read, sending the outbox meanwhile; false when the
  // deadline (0: none) passed, the outbox could not be sent or the connection ended.
  bool waitForInput(uint64_t deadlineTick);
  // Sends what the outbox holds; false when the peer took nothing for the send deadline.
  bool flushOutbox();
  bool probeConnection();
  void retireHandle(std::atomic<int>& handle);
  // Wakes the socket's thread from a wait on its sockets.
  void shutDownSockets();
  void closeRetiredHandles();

  qvplatform::threadHandle_t socketThreadHandle;
  std::wstring host;
  int32_t port = 0;
  std::string sourceAddress;
  std::string movedServerAddress;
  std::atomic<bool> connected{false};
  std::atomic<bool> serverMode{false};
  int32_t connectError = 0;
  bool closed = false;
  std::atomic<bool> accepted{false};
  // Made by a listener for a connection it accepted, never one that connects out.
  const bool acceptedConnection = false;
  // A connection that a pool thread serves ends with its endEvent, not with a thread of its own.
  std::atomic<bool> servedByPool{false};
  std::atomic<uint32_t> socketThreadId{0};
  basicSocket_t* parent = nullptr;
  qvplatform::sharedCriticalSection_t lock;
  std::atomic<int> mainSocket{-1};
  qvplatform::event_t answeredEvent{true, false};
  qvplatform::event_t messageEvent{true, false};
  std::unique_ptr<uint8_t[]> receiveBuffer;
  // The outbox and the descriptor that wakes the connection's thread to send it.
  std::mutex outboxMutex;
  std::vector<uint8_t> outbox;
  bool outboxOverflowed = false;
  std::atomic<bool> endWhenSent{false};
  std::atomic<uint64_t> messageCount{0};
  int outboxWakeHandle = -1;
  int32_t receivedLength = 0;
  qvplatform::event_t stopEvent{true, false};
  qvplatform::event_t endEvent{true, false};
  std::atomic<bool> local{false};
  // Descriptors shut down but not yet closed: a thread may still be blocked on them, and
  // closing them early would let the number be reused under that thread.
  std::vector<int> retiredHandles;
  // Made by the first listen.
  std::unique_ptr<socketListener_t> listening;
  acceptedConnections_t children{lock, stopEvent};
  qvplatform::threadStopper_t threadStopper{[this] { closeAll(); }};
};
