/*
 * Runs accepted connections on threads that are kept for reuse. assign puts a connection into a
 * thread's current slot under the shared lock. The thread, in serve, wakes, checks that the
 * connection is still registered, runs it outside the lock and empties the slot, which makes it
 * idle again. A thread whose wait runs out marks itself idleEnded and leaves; its entry stays
 * until joinIdleEnded or joinAll waits for it.
 */
#include "socketPool.h"

#include <algorithm>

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
  int64_t running = 0;
  for (const std::unique_ptr<poolThread_t>& pooled : threads) {
    // An entry that ended idle has no thread left to wake, so it does not count: with three
    // entries, one of them ended, and a limit of 3, a new thread may still start.
    if (pooled->idleEnded) continue;
    ++running;
    if (pooled->current == nullptr) {
      pooled->current = connection;
      pooled->wakeEvent.set();
      return true;
    }
  }
  if (running >= limit) return false;
  threads.push_back(std::make_unique<poolThread_t>());
  poolThread_t& pooled = *threads.back();
  pooled.pool = this;
  // Filled in before the thread starts. wakeEvent is created signalled, so the first wait returns
  // at once and finds this connection.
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
    const uint32_t woken = qvplatform::waitForMultipleEvents(2, events, false, idleEndMs.load());
    if (woken == qvplatform::WAIT_TIMEOUT) {
      scopedLock_t guard(lock);
      // A connection given meanwhile is served; else the thread ends and takes no more.
      if (pooled.current == nullptr) {
        pooled.idleEnded = true;
        return;
      }
    } else if (woken != WAIT_OBJECT_0) {
      break;
    }
    // Reset before current is read: a set that comes later stays signalled and brings the loop
    // round again.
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
    // Runs without the lock, so other connections can be assigned meanwhile; current stays set and
    // marks this thread as busy.
    if (socket != nullptr) socket->socketThread();
    scopedLock_t guard(lock);
    pooled.current = nullptr;
  }
}

// A woken idle thread finds no connection, goes round the loop and waits with the new time. A busy
// one picks it up at its next wait.
void socketPool_t::setIdleEndMs(uint32_t milliseconds) {
  scopedLock_t guard(lock);
  idleEndMs = milliseconds;
  for (const std::unique_ptr<poolThread_t>& pooled : threads)
    if (pooled->current == nullptr) pooled->wakeEvent.set();
}

void socketPool_t::joinIdleEnded() {
  std::vector<std::unique_ptr<poolThread_t>> ended;
  {
    scopedLock_t guard(lock);
    for (auto i = threads.begin(); i != threads.end();) {
      if ((*i)->idleEnded) {
        ended.push_back(std::move(*i));
        i = threads.erase(i);
      } else {
        ++i;
      }
    }
  }
  // Waits after the lock is released, so that a long wait here does not hold up assign or the
  // threads still serving.
  for (const std::unique_ptr<poolThread_t>& pooled : ended) pooled->thread.waitAndClose(INFINITE);
}

void socketPool_t::joinAll() {
  std::vector<std::unique_ptr<poolThread_t>> ending;
  {
    scopedLock_t guard(lock);
    ending.swap(threads);
  }
  // The threads take the lock to empty their slot, so waiting under it would deadlock. The swapped
  // vector keeps their entries alive until they have ended.
  for (const std::unique_ptr<poolThread_t>& pooled : ending) pooled->thread.waitAndClose(INFINITE);
}

size_t socketPool_t::threadCount() {
  scopedLock_t guard(lock);
  return static_cast<size_t>(std::count_if(threads.begin(), threads.end(),
                                           [](const std::unique_ptr<poolThread_t>& pooled) { return !pooled->idleEnded; }));
}
