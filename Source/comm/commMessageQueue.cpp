/*
 * Queues messages so that the first stays in place while it is in flight. A sender copies it with
 * front, marks it with setWaiting and removes it with popFront, which also lets the next one go.
 * The last reply is kept apart from the queue, and the public methods take the shared lock.
 */
#include "commMessageQueue.h"

#include <algorithm>
#include <cstring>

using qvplatform::scopedLock_t;

bool sameMessage(const messageBuffer_t& a, const messageBuffer_t& b) {
  // Lengths are compared first, so memcmp never reads past the shorter message.
  return a.getLength() == b.getLength() && a.getKind1() == b.getKind1() &&
         a.getKind2() == b.getKind2() &&
         std::memcmp(a.getData(), b.getData(), static_cast<size_t>(a.getLength())) == 0;
}

commMessageQueue_t::commMessageQueue_t(const qvplatform::sharedCriticalSection_t& lock)
    : lock(lock) {}

bool commMessageQueue_t::add(const messageBuffer_t& message) {
  scopedLock_t guard(lock);
  // With A and B queued, adding B changes nothing, but adding A gives A, B, A, since the first A
  // may already be on its way.
  if (containsQueuedLocked(message)) return true;
  messages.push_back(message);
  return false;
}

void commMessageQueue_t::append(const messageBuffer_t& message) {
  scopedLock_t guard(lock);
  messages.push_back(message);
}

bool commMessageQueue_t::containsQueued(const messageBuffer_t& message) const {
  scopedLock_t guard(lock);
  return containsQueuedLocked(message);
}

bool commMessageQueue_t::containsQueuedLocked(const messageBuffer_t& message) const {
  // Also keeps begin() + 1 valid when the queue is empty.
  if (messages.size() < 2) return false;
  return std::any_of(messages.begin() + 1, messages.end(),
                     [&](const messageBuffer_t& queued) { return sameMessage(queued, message); });
}

bool commMessageQueue_t::front(messageBuffer_t& out) const {
  scopedLock_t guard(lock);
  if (messages.empty()) return false;
  // Filled even while waiting, so a false result does not mean that out is unchanged.
  out = messages.front();
  return !waiting;
}

void commMessageQueue_t::popFront() {
  scopedLock_t guard(lock);
  if (messages.empty()) return;
  messages.pop_front();
  waiting = false;
}

void commMessageQueue_t::clear() {
  scopedLock_t guard(lock);
  waiting = false;
  messages.clear();
}

bool commMessageQueue_t::hasMessageToSend() const {
  scopedLock_t guard(lock);
  return !waiting && !messages.empty();
}

void commMessageQueue_t::setWaiting() {
  scopedLock_t guard(lock);
  waiting = true;
}

void commMessageQueue_t::clearWaiting() {
  scopedLock_t guard(lock);
  waiting = false;
}

bool commMessageQueue_t::isWaiting() const {
  scopedLock_t guard(lock);
  return waiting;
}

bool commMessageQueue_t::isEmpty() const {
  scopedLock_t guard(lock);
  return messages.empty();
}

size_t commMessageQueue_t::size() const {
  scopedLock_t guard(lock);
  return messages.size();
}

void commMessageQueue_t::setReceiveBufferSize(int capacity) {
  scopedLock_t guard(lock);
  // Replaces the buffer, and with it the last reply.
  received = std::make_unique<messageBuffer_t>(capacity);
}

void commMessageQueue_t::setReceived(const messageBuffer_t& message) {
  scopedLock_t guard(lock);
  if (!received) return;
  auto copy = std::make_unique<messageBuffer_t>(received->getCapacity());
  // With a capacity of 64, a reply of 100 bytes keeps its first 64.
  copy->append(message.getData(), std::min(message.getLength(), received->getCapacity()));
  received = std::move(copy);
}

void commMessageQueue_t::getLastReceived(messageBuffer_t& out) const {
  scopedLock_t guard(lock);
  if (received) out = *received;
}
