#pragma once
// A pool of threads for accepted connections: each serves one connection at a time, then waits
// for the next one it is given; one left idle for a while ends.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "handles.h"
#include "sharedLock.h"

class acceptedConnections_t;
class basicSocket_t;

class socketPool_t {
 public:

  // A thread serves a connection only while it is among `connections`; the threads end when
  // the stop event is set.
  socketPool_t(acceptedConnections_t& connections, const qvplatform::sharedCriticalSection_t& lock,
               qvplatform::event_t& stopEvent);
  ~socketPool_t();
  socketPool_t(const socketPool_t&) = delete;
  socketPool_t& operator=(const socketPool_t&) = delete;

  // Hands the connection to an idle thread, or to a new one while the pool has fewer than
  // `limit`; false when every thread is busy and the pool is full. Under the lock.
  bool assign(basicSocket_t* connection, int64_t limit);
  // Waits for the threads that ended idle; never under the lock.
  void joinIdleEnded();
  // Waits for every thread to end (the stop event must be set) and lets go of them.
  void joinAll();
  // The threads that have not ended.
  size_t threadCount();
  // Idle threads start their wait again with the new time.
  void setIdleEndMs(uint32_t milliseconds);

 private:
  struct poolThread_t {
    socketPool_t* pool = nullptr;
    qvplatform::threadHandle_t thread;
    qvplatform::event_t wakeEvent{true, true};
    basicSocket_t* current = nullptr;
    bool idleEnded = false;
  };
  static uint32_t threadRoutine(void* self);
  void serve(poolThread_t& pooled);

  acceptedConnections_t& connections;
  qvplatform::event_t& stopEvent;
  qvplatform::sharedCriticalSection_t lock;
  std::vector<std::unique_ptr<poolThread_t>> threads;
  std::atomic<uint32_t> idleEndMs{qvplatform::INFINITE};
};
