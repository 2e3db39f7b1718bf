/*
 * Owns the connections a listener has accepted and the thread pool that serves them. Methods that
 * touch the list or the pool pointer take the shared lock, while waiting for pool threads happens
 * outside it. Connections leave the list by being handed to the caller, who then decides when they
 * are destroyed.
 */
#include "acceptedConnections.h"

#include "basicSocket.h"
#include "socketPool.h"

using qvplatform::scopedLock_t;

acceptedConnections_t::acceptedConnections_t(qvplatform::sharedCriticalSection_t& lock,
                                             qvplatform::event_t& stopEvent)
    : lock(lock), stopEvent(stopEvent) {}

acceptedConnections_t::~acceptedConnections_t() = default;

void acceptedConnections_t::add(std::unique_ptr<basicSocket_t> connection) {
  scopedLock_t guard(lock);
  connections.push_back(std::move(connection));
}

// Compares addresses without following the pointer, so it can be asked about a connection that is
// already gone.
bool acceptedConnections_t::has(basicSocket_t* connection) {
  scopedLock_t guard(lock);
  for (const std::unique_ptr<basicSocket_t>& held : connections) {
    if (held.get() == connection) return true;
  }
  return false;
}

// Ownership passes to the caller; null means the connection was not in the list.
std::unique_ptr<basicSocket_t> acceptedConnections_t::remove(basicSocket_t* connection) {
  scopedLock_t guard(lock);
  for (auto i = connections.begin(); i != connections.end(); ++i) {
    if (i->get() == connection) {
      std::unique_ptr<basicSocket_t> taken = std::move(*i);
      connections.erase(i);
      return taken;
    }
  }
  return nullptr;
}

std::vector<std::unique_ptr<basicSocket_t>> acceptedConnections_t::takeAll() {
  std::vector<std::unique_ptr<basicSocket_t>> taken;
  scopedLock_t guard(lock);
  taken.swap(connections);
  return taken;
}

std::vector<std::unique_ptr<basicSocket_t>> acceptedConnections_t::takeEnded() {
  std::vector<std::unique_ptr<basicSocket_t>> ended;
  scopedLock_t guard(lock);
  for (auto i = connections.begin(); i != connections.end();) {
    if ((*i)->hasEnded()) {
      ended.push_back(std::move(*i));
      // erase returns the element after the removed one, so the loop must not step again here.
      i = connections.erase(i);
    } else {
      ++i;
    }
  }
  return ended;
}

size_t acceptedConnections_t::count() {
  scopedLock_t guard(lock);
  return connections.size();
}

// A snapshot of borrowed pointers: each is good only as long as its connection is not removed and
// destroyed.
std::vector<basicSocket_t*> acceptedConnections_t::list() {
  scopedLock_t guard(lock);
  std::vector<basicSocket_t*> held;
  for (const std::unique_ptr<basicSocket_t>& connection : connections)
    held.push_back(connection.get());
  return held;
}

bool acceptedConnections_t::serve(basicSocket_t* connection, int64_t limit) {
  scopedLock_t guard(lock);
  // The pool is made on first use, with the idle time set so far.
  if (!pool) {
    pool = std::make_unique<socketPool_t>(*this, lock, stopEvent);
    pool->setIdleEndMs(poolIdleEndMs);
  }
  return pool->assign(connection, limit);
}

void acceptedConnections_t::setPoolIdleEndMs(uint32_t milliseconds) {
  scopedLock_t guard(lock);
  poolIdleEndMs = milliseconds;
  if (pool) pool->setIdleEndMs(milliseconds);
}

// The pool works with this same lock, so waiting for its threads while holding it could block the
// very threads awaited.
void acceptedConnections_t::joinIdlePoolThreads() {
  socketPool_t* threads = nullptr;
  {
    scopedLock_t guard(lock);
    threads = pool.get();
  }
  // The pool goes only in endPool, once the listener's thread, the one that calls this, ended.
  if (threads != nullptr) threads->joinIdleEnded();
}

size_t acceptedConnections_t::poolThreadCount() {
  scopedLock_t guard(lock);
  return pool ? pool->threadCount() : 0;
}

void acceptedConnections_t::endPool() {
  std::unique_ptr<socketPool_t> threads;
  {
    scopedLock_t guard(lock);
    threads.swap(pool);
  }
  // Destroyed after the lock is released, for the same reason as in joinIdlePoolThreads.
  threads.reset();
}
