#pragma once
// A device's outgoing messages, the first of them in flight or next to go, and the last
// reply read from the device.

#include <cstddef>
#include <deque>
#include <memory>

#include "messageBuffer.h"
#include "sharedLock.h"

// Same length, same kinds and same bytes.
bool sameMessage(const messageBuffer_t& a, const messageBuffer_t& b);

class commMessageQueue_t {
 public:
  explicit commMessageQueue_t(const qvplatform::sharedCriticalSection_t& lock);

  // Appends the message unless an equal one waits behind the first; true when it was
  // already there.
  bool add(const messageBuffer_t& message);
  // Appends the message even when an equal one waits: for a message that must go out after
  // the ones queued before it.
  void append(const messageBuffer_t& message);
  // An equal message stands at the second place or later; the one in flight is not compared.
  bool containsQueued(const messageBuffer_t& message) const;
  // Copies the first message when there is one; true only when it may be written now.
  bool front(messageBuffer_t& out) const;
  void popFront();
  void clear();
  bool hasMessageToSend() const;

  void setWaiting();
  void clearWaiting();
  bool isWaiting() const;
  bool isEmpty() const;
  size_t size() const;

  void setReceiveBufferSize(int capacity);
  // Keeps as many of the reply's bytes as the receive buffer holds.
  void setReceived(const messageBuffer_t& message);
  void getLastReceived(messageBuffer_t& out) const;

 private:
  bool containsQueuedLocked(const messageBuffer_t& message) const;

  qvplatform::sharedCriticalSection_t lock;
  bool waiting = false;
  std::deque<messageBuffer_t> messages;
  std::unique_ptr<messageBuffer_t> received;
};
