#pragma once
// A TCP endpoint: a client connection, or a listener that serves each accepted connection
// from a pool of threads; every connection runs one receive loop of message and answer.

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "handles.h"
#include "sharedLock.h"
#include "threadStopper.h"

// How much of a message the bytes received so far hold.
enum class messageCompleteness_t : uint8_t {
  incomplete,                 // more bytes must come
  complete,                   // the message is whole
  completeUnlessMoreFollows,  // whole unless the peer is still sending (an open tail)
};

// Shows a listener's fatal failure (caption, text). Without one, the text goes to stderr.
using socketFailureReporter_t = std::function<void(const std::wstring&, const std::wstring&)>;
void setSocketFailureReporter(socketFailureReporter_t reporter);

class socketPool_t;

class basicSocket_t {
 public:
  // A client or a listener, started by connect or listen.
  basicSocket_t();
  // A connection accepted by the listener, which this socket shares its lock with.
  basicSocket_t(int acceptedHandle, basicSocket_t* listener);

  virtual uint32_t getKeepAliveMs() = 0;
  virtual uint32_t getBufferSize() = 0;
  virtual int32_t getMaxChildThreads() { return INT_MAX; }
  virtual void onConnect() {}
  virtual void onDisconnect() {}
  virtual void onConnectFailed() {}
  virtual void processMessage() {}
  // The socket of an accepted connection; none refuses it.
  virtual std::unique_ptr<basicSocket_t> createChildSocket(int /*handle*/) { return nullptr; }
  // closeAll runs from the stopper, the last member; a derived class whose threads reach
  // members of its own declares a stopper of its own as its last member.
  virtual ~basicSocket_t();
  virtual bool connect(const std::wstring& host, int32_t port);
  // The address (dotted) a client connects from; empty: the one the system chooses. Set
  // before connect.
  void setSourceAddress(const std::string& address);
  virtual bool listen(int32_t port);
  // A listener on that one address instead of the loopback address; the own-host address
  // is listened on as well unless it is the same one.
  bool listen(int32_t port, const std::wstring& address);
  // How much of one message the bytes received so far make; the receive loop gathers bytes
  // until the message is whole. By default every receive is one whole message. Called before
  // the first bytes of each message arrive.
  virtual void startMessage() {}
  virtual messageCompleteness_t measureMessage(const uint8_t* bytes, int32_t length);

  // Sends every byte on the connection (a failure is not reported), then lets the receive
  // loop take the next message.
  void send(const void* bytes, int32_t length);
  bool waitForMessage(uint32_t milliseconds);
  bool hasEnded();
  // True once a listener accepts connections (on its own-host address too, unless that
  // address was taken); false when its set-up failed or the time ran out.
  bool waitUntilListening(uint32_t milliseconds);

  void addChild(std::unique_ptr<basicSocket_t> socket);
  bool hasChild(basicSocket_t* socket);
  // Takes the connection out of the children; the caller owns it from then on.
  std::unique_ptr<basicSocket_t> removeChild(basicSocket_t* socket);
  void deleteChild(basicSocket_t* socket);
  void deleteClosedChildren();
  size_t childCount();
  // The children as they are now; hold the lock while using them.
  std::vector<basicSocket_t*> getChildren();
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
  basicSocket_t* getParent() const { return parent; }
  qvplatform::sharedCriticalSection_t& getLock() { return lock; }
  qvplatform::event_t& getMessageEvent() { return messageEvent; }
  size_t poolThreadCount();

  // How long the receive loop waits for more bytes of an open tail before it takes the
  // message as it stands.
  static constexpr int openTailSettleMs = 50;
  // The listener's select() time-out.
  static constexpr int listenerPassMs = 10000;
  // How often a connect in progress looks whether the socket is being closed.
  static constexpr int connectStepMs = 100;

 protected:
  int mainHandle() const { return mainSocket.load(); }

 private:
  friend class socketPool_t;

  static uint32_t socketThreadRoutine(void* self);
  void socketThread();
  void runClient();
  int connectUnlessStopped(int handle, const struct sockaddr_in& peer);
  void runListener();
  void runAcceptedConnection();
  void acceptOne(int listenerHandle, bool viaLoopback);
  void assignChildThread(basicSocket_t* child);
  void receiveLoop();
  int32_t receiveMessage();
  bool probeConnection();
  void retireHandle(std::atomic<int>& handle);
  void closeRetiredHandles();

  qvplatform::threadHandle_t socketThreadHandle;
  std::wstring host;
  int32_t port = 0;
  std::string sourceAddress;
  std::atomic<bool> connected{false};
  std::atomic<bool> serverMode{false};
  int32_t connectError = 0;
  bool closed = false;
  std::atomic<bool> accepted{false};
  // The listener's threads for its connections, made with the first one.
  std::unique_ptr<socketPool_t> pool;
  // A connection that a pool thread serves ends with its endEvent, not with a thread of its own.
  std::atomic<bool> servedByPool{false};
  std::atomic<uint32_t> socketThreadId{0};
  basicSocket_t* parent = nullptr;
  std::vector<std::unique_ptr<basicSocket_t>> children;
  qvplatform::sharedCriticalSection_t lock;
  std::atomic<int> mainSocket{-1};
  std::atomic<int> secondSocket{-1};
  qvplatform::event_t answeredEvent{true, false};
  qvplatform::event_t messageEvent{true, false};
  std::unique_ptr<uint8_t[]> receiveBuffer;
  int32_t receivedLength = 0;
  qvplatform::event_t stopEvent{true, false};
  qvplatform::event_t endEvent{true, false};
  qvplatform::event_t listeningEvent{true, false};
  qvplatform::event_t listenerEndedEvent{true, false};
  std::atomic<bool> local{false};
  // Descriptors shut down but not yet closed: a thread may still be blocked on them, and
  // closing them early would let the number be reused under that thread.
  std::vector<int> retiredHandles;
  qvplatform::threadStopper_t threadStopper{[this] { closeAll(); }};
};
