#pragma once
// Listens on a port, on the loopback address and on this computer's own address, and hands
// every connection it accepts to its owner.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "handles.h"

class socketListener_t {
 public:
  // Takes an accepted connection's handle (and closes it when refusing it); viaLoopback tells
  // which address it came in on. Runs on the listener's thread.
  using acceptHandler_t = std::function<void(int handle, bool viaLoopback)>;

  // The select() time-out of one pass.
  static constexpr int listenerPassMs = 10000;
  // A failed accept for want of descriptors or memory waits before the next, from the first
  // wait doubling up to the last.
  static constexpr int acceptBackOffFirstMs = 50;
  static constexpr int acceptBackOffLastMs = 1000;

  // Listening ends when stopEvent is set.
  explicit socketListener_t(qvplatform::event_t& stopEvent);
  ~socketListener_t();
  socketListener_t(const socketListener_t&) = delete;
  socketListener_t& operator=(const socketListener_t&) = delete;

  // Listens until stopped, on the calling thread. A socket that cannot be made, bound or
  // listened on ends it as a reported failure; a port taken on the own address is tried again
  // on every pass.
  void run(int32_t port, const acceptHandler_t& accepted);
  // The same on that one address instead of the loopback address; the own address is
  // listened on as well unless it is the same one.
  void run(int32_t port, const std::wstring& address, const acceptHandler_t& accepted);
  // True once connections are accepted (on the own address too, unless it was taken); false
  // when the set-up failed or the time ran out.
  bool waitUntilListening(uint32_t milliseconds);
  // Wakes run from its wait; the handles stay open until closeHandles.
  void shutDown();
  // Once run has returned: closes the handles.
  void closeHandles();
  // How often an accept failed for want of descriptors or memory and the listener waited.
  uint64_t acceptBackOffCount() const { return acceptBackOffs; }

 private:
  void listenOn(int32_t port, const std::wstring& firstAddress, const acceptHandler_t& accepted);
  int addHandle();

  qvplatform::event_t& stopEvent;
  std::mutex handleMutex;
  // The listening sockets made so far; closed only after run has returned, so that their
  // numbers cannot be reused under the thread.
  std::vector<int> handles;
  qvplatform::event_t listeningEvent{true, false};
  qvplatform::event_t endedEvent{true, false};
  std::atomic<uint64_t> acceptBackOffs{0};
};
