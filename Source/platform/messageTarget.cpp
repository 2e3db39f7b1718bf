/*
 * Queued messages, a quit request and timers stand behind one mutex, and takeLocked chooses the
 * next of them for peek, waitFor and get. Threads that post or set a timer change the state and
 * notify the condition variable, so that a waiting loop looks again. Timers are never queued: they
 * are compared with the clock at each look.
 */
#include "messageTarget.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "monotonicClock.h"

namespace qvplatform {

namespace {
constexpr uint32_t waitWithoutLimit = 0xFFFFFFFFu;
}

messageQueue_t::messageQueue_t(clock_t clock) : clock(std::move(clock)) {}

uint64_t messageQueue_t::now() const { return clock ? clock() : monotonicMilliseconds(); }

bool messageQueue_t::post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::lock_guard lock(mutex);
  if (closed) return false;
  posted.push_back({message, wParam, lParam});
  changed.notify_all();
  return true;
}

bool messageQueue_t::setTimer(uintptr_t id, uint32_t milliseconds) {
  // The clock is read before the mutex is taken, so a clock handed in by the caller never runs
  // under the lock.
  const uint64_t start = now();
  std::lock_guard lock(mutex);
  if (closed) return false;
  timers[id] = {milliseconds, start + milliseconds};
  changed.notify_all();
  return true;
}

bool messageQueue_t::killTimer(uintptr_t id) {
  std::lock_guard lock(mutex);
  return timers.erase(id) != 0;
}

bool messageQueue_t::isAlive() const {
  std::lock_guard lock(mutex);
  return !closed;
}

void messageQueue_t::postQuit(int exitCode) {
  std::lock_guard lock(mutex);
  quitRequested = true;
  quitCode = exitCode;
  changed.notify_all();
}

void messageQueue_t::close() {
  std::lock_guard lock(mutex);
  // A quit request already made is not dropped here, so the loop can still take it.
  closed = true;
  posted.clear();
  timers.clear();
  changed.notify_all();
}

bool messageQueue_t::takeLocked(windowMessage_t& out, uint64_t time) {
  if (!posted.empty()) {
    out = posted.front();
    posted.pop_front();
    return true;
  }
  if (quitRequested) {
    // Cleared on delivery, so one request gives one WM_QUIT.
    quitRequested = false;
    out = {WM_QUIT, static_cast<uintptr_t>(quitCode), 0};
    return true;
  }
  auto due = timers.end();
  for (auto it = timers.begin(); it != timers.end(); ++it) {
    if (it->second.dueAt <= time && (due == timers.end() || it->second.dueAt < due->second.dueAt))
      due = it;
  }
  if (due == timers.end()) return false;
  // The next due time counts from now, not from the missed one: a timer of 100 ms due at 1000 and
  // taken at 1350 is next due at 1450, and the ticks between are skipped.
  due->second.dueAt = time + due->second.interval;
  out = {WM_TIMER, due->first, 0};
  return true;
}

int64_t messageQueue_t::untilNextTimerLocked(uint64_t time) const {
  int64_t soonest = -1;
  for (const auto& [id, timer] : timers) {
    const int64_t left = timer.dueAt > time ? static_cast<int64_t>(timer.dueAt - time) : 0;
    if (soonest < 0 || left < soonest) soonest = left;
  }
  return soonest;
}

bool messageQueue_t::peek(windowMessage_t& out) {
  const uint64_t time = now();
  std::lock_guard lock(mutex);
  return takeLocked(out, time);
}

bool messageQueue_t::waitFor(windowMessage_t& out, uint32_t milliseconds) {
  using steady = std::chrono::steady_clock;
  const auto deadline = steady::now() + std::chrono::milliseconds(milliseconds);
  std::unique_lock lock(mutex);
  for (;;) {
    lock.unlock();
    const uint64_t time = now();
    lock.lock();
    if (takeLocked(out, time)) return true;
    auto wakeAt = milliseconds == waitWithoutLimit ? steady::time_point::max() : deadline;
    const int64_t untilTimer = untilNextTimerLocked(time);
    if (untilTimer >= 0)
      wakeAt = std::min(
          wakeAt, steady::now() + std::chrono::milliseconds(std::max<int64_t>(untilTimer, 1)));
    // Checked only after takeLocked has looked, so a wait of 0 ms still returns a message that is
    // ready.
    if (milliseconds != waitWithoutLimit && steady::now() >= deadline) return false;
    if (wakeAt == steady::time_point::max())
      changed.wait(lock);
    else
      changed.wait_until(lock, wakeAt);
  }
}

bool messageQueue_t::get(windowMessage_t& out) {
  // Without a limit waitFor returns only with a message, so its result needs no check.
  waitFor(out, waitWithoutLimit);
  return out.message != WM_QUIT;
}

}  // namespace qvplatform
