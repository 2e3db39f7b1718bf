#pragma once
// Window messages without windows: a target that other threads post messages to and that
// raises timer messages, drained by its owner's loop.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace qvplatform {

inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_USER = 0x0400;
inline constexpr uint32_t WM_APP = 0x8000;

struct windowMessage_t {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

// What a poster sees of a window: it may post to it and set timers on it; the owner decides
// how the messages reach its own thread.
class messageTarget_t {
 public:
  virtual ~messageTarget_t() = default;
  // Queues the message and returns at once; false when the target takes no more messages.
  virtual bool post(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
  // WM_TIMER with wParam = id every interval; setting an id again restarts it.
  virtual bool setTimer(uintptr_t id, uint32_t milliseconds) = 0;
  virtual bool killTimer(uintptr_t id) = 0;
  // The window still exists.
  virtual bool isAlive() const = 0;
};

// A target backed by a queue, for owners that run their own message loop. Posted messages
// come out in the order they were posted; a quit request comes after them; a timer that is
// due comes only when nothing else waits, at most once per timer however late it is.
class messageQueue_t : public messageTarget_t {
 public:
  using clock_t = std::function<uint64_t()>;
  // The clock gives milliseconds that never decrease; tests hand in their own.
  explicit messageQueue_t(clock_t clock = clock_t());

  bool post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  bool setTimer(uintptr_t id, uint32_t milliseconds) override;
  bool killTimer(uintptr_t id) override;
  bool isAlive() const override;

  // Asks the loop to end: `get` answers false once the messages posted before are taken.
  void postQuit(int exitCode);
  // The window is gone: queued messages and timers are dropped, later posts fail.
  void close();

  // The next message without waiting; false when there is none.
  bool peek(windowMessage_t& out);
  // The next message, waiting up to the time (INFINITE = 0xFFFFFFFF allowed); false on
  // time-out.
  bool waitFor(windowMessage_t& out, uint32_t milliseconds);
  // Waits for the next message; false when it is the quit request (WM_QUIT, wParam the
  // exit code).
  bool get(windowMessage_t& out);

 private:
  struct timer_t {
    uint32_t interval;
    uint64_t dueAt;
  };
  bool takeLocked(windowMessage_t& out, uint64_t now);
  // Milliseconds until the earliest timer is due, or -1 when no timer is set.
  int64_t untilNextTimerLocked(uint64_t now) const;
  uint64_t now() const;

  clock_t clock;
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::deque<windowMessage_t> posted;
  std::map<uintptr_t, timer_t> timers;
  bool quitRequested = false;
  int quitCode = 0;
  bool closed = false;
};

}  // namespace qvplatform
