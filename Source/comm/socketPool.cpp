#include "socketPool.h"

#include "acceptedConnections.h"
#include "basicSocket.h"

using qvplatform::event_t;
using qvplatform::INFINITE;
using qvplatform::scopedLock_t;
using qvplatform::WAIT_OBJECT_0;

socketPool_t::socketPool_t(acceptedConnections_t& connections,
                           const qvplatform::sharedCriticalSection_t& lock, event_t& stopEvent)
    : connections(connections), stopEvent(stopEvent), lock(lock) {}

socketPool_t::~socketPool_t() { joinAll(); }

bool socketPool_t::assign(basicSocket_t* connection, int64_t limit) {
  scopedLock_t guard(lock);
  for (const std::unique_ptr<poolThread_t>& pooled : threads) {
    if (pooled->current == nullptr) {
      pooled->current = connection;
      pooled->wakeEvent.set();
      return true;
    }
  }
  if (static_cast<int64_t>(threads.size()) >= limit) return false;
  threads.push_back(std::make_unique<poolThread_t>());
  poolThread_t& pooled = *threads.back();
  pooled.pool = this;
  pooled.current = connection;
  if (pooled.thread.start(threadRoutine, &pooled) == qvplatform::INVALID_HANDLE_VALUE) {
    threads.pop_back();
    return false;
  }
  return true;
}

uint32_t socketPool_t::threadRoutine(void* self) {
  auto* pooled = static_cast<poolThread_t*>(self);
  pooled->pool->serve(*pooled);
  return 0;
}

void socketPool_t::serve(poolThread_t& pooled) {
  for (;;) {
    event_t* events[2] = {&pooled.wakeEvent, &stopEvent};
    if (qvplatform::waitForMultipleEvents(2, events, false, INFINITE) != WAIT_OBJECT_0) break;
    pooled.wakeEvent.reset();
    basicSocket_t* socket = nullptr;
    {
      scopedLock_t guard(lock);
      // A connection deleted or taken out before this thread woke is not served.
      if (pooled.current != nullptr && connections.has(pooled.current)) {
        socket = pooled.current;
        socket->servedByPool = true;
      }
    }
    if (socket != nullptr) socket->socketThread();
    scopedLock_t guard(lock);
    pooled.current = nullptr;
  }
}

void socketPool_t::joinAll() {
  std::vector<std::unique_ptr<poolThread_t>> ending;
  {
    scopedLock_t guard(lock);
    ending.swap(threads);
  }
  for (const std::unique_ptr<poolThread_t>& pooled : ending) pooled->thread.waitAndClose(INFINITE);
}

size_t socketPool_t::threadCount() {
  scopedLock_t guard(lock);
  return threads.size();
}
