#pragma once
// The connections a listener accepted, or a group took over from one, and the pool of threads
// that serve them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "handles.h"
#include "sharedLock.h"

class basicSocket_t;
class socketPool_t;

class acceptedConnections_t {
 public:
  static constexpr uint32_t defaultPoolIdleEndMs = 60000;

  // Guarded by the owner's lock, which may be replaced by a shared one before the first
  // connection comes; the pool's threads end when stopEvent is set.
  acceptedConnections_t(qvplatform::sharedCriticalSection_t& lock, qvplatform::event_t& stopEvent);
  ~acceptedConnections_t();
  acceptedConnections_t(const acceptedConnections_t&) = delete;
  acceptedConnections_t& operator=(const acceptedConnections_t&) = delete;

  void add(std::unique_ptr<basicSocket_t> connection);
  bool has(basicSocket_t* connection);
  // Takes the connection out; the caller owns it from then on (none when it is not here).
  std::unique_ptr<basicSocket_t> remove(basicSocket_t* connection);
  std::vector<std::unique_ptr<basicSocket_t>> takeAll();
  std::vector<std::unique_ptr<basicSocket_t>> takeEnded();
  size_t count();
  // The connections as they are now; hold the lock while using them.
  std::vector<basicSocket_t*> list();

  // Hands the connection to an idle pool thread, or to a new one while the pool has fewer
  // than `limit`; false when every thread is busy and the pool is full.
  bool serve(basicSocket_t* connection, int64_t limit);
  size_t poolThreadCount();
  // A pool thread idle for this long ends; the ended ones are waited for by joinIdlePoolThreads,
  // never under the lock.
  void setPoolIdleEndMs(uint32_t milliseconds);
  void joinIdlePoolThreads();
  // Waits for the pool's threads to end (the stop event must be set) and lets go of them.
  void endPool();

 private:
  qvplatform::sharedCriticalSection_t& lock;
  qvplatform::event_t& stopEvent;
  std::vector<std::unique_ptr<basicSocket_t>> connections;
  // Made with the first connection served.
  std::unique_ptr<socketPool_t> pool;
  uint32_t poolIdleEndMs = defaultPoolIdleEndMs;
};
