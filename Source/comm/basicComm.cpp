/*
 * Runs a device's thread and guards the state that other threads ask about. startThread resets the
 * device and enters run, which calls beginRun once and then runPass until step returns false or
 * too many passes fail in a row; stopThread signals the thread and waits for it. The run flag, the
 * connection state and the owner's callback are read and changed under the lock, which notify lets
 * go of before it calls out.
 */
#include "basicComm.h"

#include <exception>

#include "monotonicClock.h"
#include "textEncoding.h"

using qvplatform::scopedLock_t;

basicComm_t::basicComm_t(qvplatform::messageTarget_t* ownerWindow, uint32_t periodicInterval,
                         const qvplatform::sharedCriticalSection_t& sharedLock, tickSource_t clock)
    : lock(sharedLock),
      clock(clock ? std::move(clock) : tickSource_t(qvplatform::tickCount)),
      periodicInterval(periodicInterval),
      ownerWindow(ownerWindow),
      queue(sharedLock) {
  basicComm_t::reset();
}

void basicComm_t::run() {
  // An exception never leaves the thread: it is reported and the next pass follows; passes
  // that fail one after the other end the device in order.
  int failures = 0;
  // Gives false at the tenth failure in a row, which ends the loop. A failed beginRun counts as
  // the first, and a pass that succeeds starts the count again.
  auto report = [this, &failures](const std::wstring& text) {
    onThreadException(text);
    return ++failures < maxFailedPasses;
  };
  bool goOn = true;
  try {
    beginRun();
  } catch (const std::exception& error) {
    goOn = report(qvplatform::wideFromUtf8(error.what()));
  } catch (...) {
    goOn = report(L"unknown exception");
  }
  while (goOn && isRunning()) {
    try {
      if (!runPass()) break;
      failures = 0;
    } catch (const std::exception& error) {
      goOn = report(qvplatform::wideFromUtf8(error.what()));
    } catch (...) {
      goOn = report(L"unknown exception");
    }
  }
  if (!goOn) {
    try {
      onStop();
    } catch (...) {
      onThreadException(L"exception while stopping");
    }
  }
  scopedLock_t guard(lock);
  runFlag = false;
}

void basicComm_t::beginRun() {
  {
    scopedLock_t guard(lock);
    threadId = qvplatform::currentThreadId();
  }
  onStart();
  periodicTick = now();
}

// The unsigned difference stays right when the tick wraps: from 0xFFFFFFF0 to 0x10 it gives 32.
// periodicTick is taken anew after onPeriodic, so the interval runs from the end of that call.
bool basicComm_t::runPass() {
  if (!step()) return false;
  // No sleep here: `step` itself waits briefly for a reply.
  if (now() - periodicTick >= periodicInterval) {
    onPeriodic();
    periodicTick = now();
  }
  return true;
}

void basicComm_t::setConnectionState(int state) {
  {
    scopedLock_t guard(lock);
    if (state == connectionState) return;
    connectionState = state;
  }
  notify(notifyConnectionChanged);
}

void basicComm_t::reset() {
  {
    scopedLock_t guard(lock);
    sendTick = now();
    receivePollTick = sendTick;
    connectionState = 0;
  }
  queue.clear();
}

void basicComm_t::queueMessage(const messageBuffer_t&) {}

uint32_t basicComm_t::threadRoutine(void* device) {
  static_cast<basicComm_t*>(device)->run();
  return 0;
}

// runFlag must be set before the thread starts, or run could find it false and end at once.
void basicComm_t::startThread() {
  reset();
  {
    scopedLock_t guard(lock);
    runFlag = true;
  }
  thread.start(&basicComm_t::threadRoutine, this);
}

// Must be called from another thread, as it waits without limit for the device thread to end. The
// stop event is set before the wake-up so that the woken thread finds it, and cleared only after
// the end, ready for the next start.
void basicComm_t::stopThread() {
  if (!isRunning()) return;
  stopEvent.set();
  wakeThread();
  thread.waitAndClose(qvplatform::INFINITE);
  stopEvent.reset();
}

// The callback runs on the calling thread.
void basicComm_t::notify(uint32_t code) {
  notifyCallback_t callback;
  qvplatform::messageTarget_t* window;
  {
    scopedLock_t guard(lock);
    callback = notifyCallback;
    window = ownerWindow;
  }
  if (callback && !callback(code, this)) return;
  // Posting never waits for the owner, so no owner code runs on the device thread.
  if (window && window->isAlive())
    window->post(notificationMessage, code, reinterpret_cast<intptr_t>(this));
}

bool basicComm_t::isRunning() const {
  scopedLock_t guard(lock);
  return runFlag;
}

bool basicComm_t::isConnected() const {
  scopedLock_t guard(lock);
  return connectionState == 1;
}

int basicComm_t::getConnectionState() const {
  scopedLock_t guard(lock);
  return connectionState;
}

void basicComm_t::setOwnerWindow(qvplatform::messageTarget_t* window) {
  scopedLock_t guard(lock);
  ownerWindow = window;
}

void basicComm_t::setNotifyCallback(notifyCallback_t callback) {
  scopedLock_t guard(lock);
  notifyCallback = std::move(callback);
}

uint32_t basicComm_t::getThreadId() const {
  scopedLock_t guard(lock);
  return threadId;
}

commCounters_t basicComm_t::getCounters() const {
  scopedLock_t guard(lock);
  return counters;
}

std::vector<std::wstring> basicComm_t::getRecentEvents() const {
  scopedLock_t guard(lock);
  return {recentEvents.begin(), recentEvents.end()};
}

// The seventeenth event pushes out the oldest.
void basicComm_t::noteEvent(const std::wstring& text) {
  scopedLock_t guard(lock);
  recentEvents.push_back(text);
  if (recentEvents.size() > recentEventLimit) recentEvents.pop_front();
}
