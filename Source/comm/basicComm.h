#pragma once
// The base of every communication device: its thread, its queue of outgoing messages with
// one in flight, its activity ticks and counters, and the event codes it posts to its owner.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "commMessageQueue.h"
#include "handles.h"
#include "messageTarget.h"
#include "sharedLock.h"
#include "threadStopper.h"

class basicComm_t;

// Milliseconds that wrap after 49.7 days; tests hand in their own clock.
using tickSource_t = std::function<uint32_t()>;
// Sees each event code before the owner does; false keeps it from the owner.
using notifyCallback_t = std::function<bool(uint32_t code, basicComm_t* device)>;

// The message that carries a device's event codes to its owner (wParam the code, lParam
// the device).
inline constexpr uint32_t deviceNotificationMessage = qvplatform::WM_USER + 222;
inline constexpr uint32_t notifyConnectionChanged = 1;

// What a device counted since it was made; the log and the tests read them.
struct commCounters_t {
  int repliesReceived = 0;
  int messagesSent = 0;
  int messagesResent = 0;
  int replyTimeouts = 0;
  int badReplies = 0;
  int lastReplyTime = 0;
};

class basicComm_t {
 public:
  basicComm_t(qvplatform::messageTarget_t* ownerWindow, uint32_t periodicInterval,
              const qvplatform::sharedCriticalSection_t& sharedLock,
              tickSource_t clock = tickSource_t());
  // The thread is stopped by the stopper, the last member; a derived class whose thread
  // reaches members of its own declares a stopper of its own as its last member.
  virtual ~basicComm_t() = default;
  basicComm_t(const basicComm_t&) = delete;
  basicComm_t& operator=(const basicComm_t&) = delete;

  // The device thread's body.
  virtual void run();
  virtual void setConnectionState(int state);
  virtual void onStart() {}
  virtual void onPeriodic() {}
  // One pass of the device thread; false ends it.
  virtual bool step() = 0;
  // The device thread ends with this; also when passes fail one after the other.
  virtual void onStop() {}
  // A pass of the device thread ended with an exception (its text); the thread goes on.
  virtual void onThreadException(const std::wstring& text) { (void)text; }
  // Passes failing one after the other that end the device thread.
  static constexpr int maxFailedPasses = 10;
  // The transport writes the first queued message here.
  virtual void sendFirstMsg2device() {}
  // Back to "not connected" with an empty queue.
  virtual void reset();
  virtual void queueMessage(const messageBuffer_t& message);
  virtual bool start() = 0;
  // Cuts short the device thread's wait for a reply: there is work for it. Only a transport
  // whose wait can be cut short overrides it.
  virtual void wakeThread() {}

  void startThread();
  // Sets the stop event and waits for the thread to end; nothing when it is not running.
  void stopThread();
  void notify(uint32_t code);

  bool isRunning() const;
  bool isConnected() const;
  int getConnectionState() const;
  void setOwnerWindow(qvplatform::messageTarget_t* window);
  void setNotifyCallback(notifyCallback_t callback);
  uint32_t getThreadId() const;
  commCounters_t getCounters() const;
  // The latest protocol events worth a log line, oldest first.
  std::vector<std::wstring> getRecentEvents() const;

 protected:
  static constexpr size_t recentEventLimit = 16;

  uint32_t now() const { return clock(); }
  // The parts of `run`, so that a test can drive the loop pass by pass on its own thread.
  void beginRun();
  bool runPass();
  void noteEvent(const std::wstring& text);

  qvplatform::sharedCriticalSection_t lock;
  tickSource_t clock;
  uint32_t periodicTick = 0;
  notifyCallback_t notifyCallback;
  uint32_t periodicInterval;
  qvplatform::messageTarget_t* ownerWindow;
  uint32_t notificationMessage = deviceNotificationMessage;
  uint32_t threadId = 0;
  int connectionState = 0;
  bool runFlag = false;
  qvplatform::event_t replyArrivedEvent;
  qvplatform::event_t replyProcessedEvent;
  qvplatform::event_t stopEvent;
  commCounters_t counters;
  uint32_t sendTick = 0;
  uint32_t receivePollTick = 0;
  commMessageQueue_t queue;
  std::deque<std::wstring> recentEvents;
  qvplatform::threadHandle_t thread;

 private:
  static uint32_t threadRoutine(void* device);

  qvplatform::threadStopper_t threadStopper{[this] { stopThread(); }};
};
