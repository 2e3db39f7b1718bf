#pragma once
// A listener's pool of threads: each serves one accepted connection at a time, then waits for
// the next one it is given.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "handles.h"
#include "sharedLock.h"

class basicSocket_t;

class socketPool_t {
 public:
  // The threads end when the listener's stop event is set.
  socketPool_t(basicSocket_t& listener, qvplatform::event_t& stopEvent);
  ~socketPool_t();
  socketPool_t(const socketPool_t&) = delete;
  socketPool_t& operator=(const socketPool_t&) = delete;

  // Hands the connection to an idle thread, or to a new one while the pool has fewer than
  // `limit`; false when every thread is busy and the pool is full.
  bool assign(basicSocket_t* connection, int64_t limit);
  // Waits for every thread to end (the stop event must be set) and lets go of them.
  void joinAll();
  size_t threadCount();

 private:
  struct poolThread_t {
    socketPool_t* pool = nullptr;
    qvplatform::threadHandle_t thread;
    qvplatform::event_t wakeEvent{true, true};
    basicSocket_t* current = nullptr;
  };
  static uint32_t threadRoutine(void* self);
  void serve(poolThread_t& pooled);

  basicSocket_t& listener;
  qvplatform::event_t& stopEvent;
  qvplatform::sharedCriticalSection_t lock;
  std::vector<std::unique_ptr<poolThread_t>> threads;
};
