/*
 * Builds waitable events, threads with a timed wait and self-closing handles on the standard
 * library. Waits on one or several events meet in waitOnStates, which registers a waiter with each
 * event and sleeps until set wakes it to look again. A thread reports its end through a shared
 * threadState, since std::thread has no timed join; waitAndClose then joins or detaches it. Event
 * and thread states are shared, so they outlive a handle that goes away while they are in use.
 */
#include "handles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace qvplatform {

namespace {

std::atomic<uint32_t> g_lastThreadId{0};
// 0 means no id yet. Threads started by threadHandle_t get theirs before their routine runs,
// others on their first currentThreadId call.
thread_local uint32_t t_threadId = 0;

uint32_t newThreadId() {
  uint32_t id;
  // The counter can wrap round to 0, which is skipped because it marks a thread without an id.
  do {
    id = ++g_lastThreadId;
  } while (id == 0);
  return id;
}

// One lock for the state of every event, so that a wait over several events sees them all
// at one instant and an auto-reset event is taken by exactly one waiter.
std::mutex g_eventsMutex;

// One per wait, on the waiting thread's stack, and listed in each event it waits for.
struct eventWaiter {
  std::condition_variable wake;
};

using steadyClock = std::chrono::steady_clock;

steadyClock::time_point deadlineAfter(uint32_t milliseconds) {
  return steadyClock::now() + std::chrono::milliseconds(milliseconds);
}

std::mutex g_threadStartMutex;
std::function<bool()> g_refuseThreadStart;

// The callback runs under the mutex, so it must not call setThreadStartRefusal or start a thread
// through threadHandle_t itself.
bool threadStartRefused() {
  std::lock_guard lock(g_threadStartMutex);
  return g_refuseThreadStart && g_refuseThreadStart();
}

}  // namespace

void setThreadStartRefusal(std::function<bool()> refuse) {
  std::lock_guard lock(g_threadStartMutex);
  g_refuseThreadStart = std::move(refuse);
}

uint32_t currentThreadId() {
  if (t_threadId == 0) t_threadId = newThreadId();
  return t_threadId;
}

// Guarded by g_eventsMutex. The waiters are not owned; each takes itself off the list before its
// wait returns.
struct eventState {
  bool manualReset = true;
  bool signalled = false;
  std::vector<eventWaiter*> waiters;
};

namespace {

std::mutex g_namedEventsMutex;

// The map holds weak references, so a name alone keeps no event alive. It is never deleted, so
// named events destroyed late in program exit can still use it.
std::map<std::wstring, std::weak_ptr<eventState>>& namedEvents() {
  static auto* events = new std::map<std::wstring, std::weak_ptr<eventState>>();
  return *events;
}

std::shared_ptr<eventState> newEventState(bool manualReset, bool initiallySignalled) {
  auto state = std::make_shared<eventState>();
  state->manualReset = manualReset;
  state->signalled = initiallySignalled;
  return state;
}

systemHandle_t handleOf(const void* object) { return reinterpret_cast<systemHandle_t>(object); }

// The core of every wait; the caller holds shares of the states so they outlive the wait.
uint32_t waitOnStates(const std::vector<std::shared_ptr<eventState>>& states, bool waitAll,
                      uint32_t milliseconds) {
  const auto deadline = deadlineAfter(milliseconds == INFINITE ? 0 : milliseconds);
  std::unique_lock lock(g_eventsMutex);
  eventWaiter waiter;
  bool registered = false;
  bool timedOut = false;
  uint32_t result = WAIT_TIMEOUT;
  for (;;) {
    if (waitAll) {
      // Nothing is reset until all are signalled, so a wait for two auto-reset events does not use
      // up one while the other is still unset.
      if (std::all_of(states.begin(), states.end(), [](auto& s) { return s->signalled; })) {
        for (auto& s : states)
          if (!s->manualReset) s->signalled = false;
        result = WAIT_OBJECT_0;
        break;
      }
    } else {
      // The first signalled event in the list wins and is the only one reset: with events 1 and 2
      // set, the result is WAIT_OBJECT_0 + 1 and event 2 stays set.
      auto it = std::find_if(states.begin(), states.end(), [](auto& s) { return s->signalled; });
      if (it != states.end()) {
        if (!(*it)->manualReset) (*it)->signalled = false;
        result = WAIT_OBJECT_0 + static_cast<uint32_t>(it - states.begin());
        break;
      }
    }
    // Checked after the events, so one set just as the time ran out still counts. With 0
    // milliseconds this is a single look without sleeping.
    if (timedOut || milliseconds == 0) break;
    if (!registered) {
      for (auto& s : states) s->waiters.push_back(&waiter);
      registered = true;
    }
    if (milliseconds == INFINITE)
      waiter.wake.wait(lock);
    else
      timedOut = waiter.wake.wait_until(lock, deadline) == std::cv_status::timeout;
  }
  if (registered) {
    // Still under the lock: the waiter is about to leave the stack, and a later set would notify
    // an object that is gone.
    for (auto& s : states) std::erase(s->waiters, &waiter);
  }
  return result;
}

}  // namespace

event_t::event_t(bool manualReset, bool initiallySignalled, const std::wstring& name,
                 bool* alreadyExisted)
    : baseHandle_t(0), name(name) {
  bool existed = false;
  if (name.empty()) {
    state = newEventState(manualReset, initiallySignalled);
  } else {
    std::lock_guard lock(g_namedEventsMutex);
    // A name never used gets an empty slot here, and one whose last event is gone has an expired
    // slot; both give null below.
    auto& slot = namedEvents()[name];
    state = slot.lock();
    existed = state != nullptr;
    // An existing event keeps its own reset mode and signal, and the arguments given here have no
    // effect on it.
    if (!existed) {
      state = newEventState(manualReset, initiallySignalled);
      slot = state;
    }
  }
  handle = handleOf(state.get());
  if (alreadyExisted) *alreadyExisted = existed;
}

event_t::~event_t() {
  if (name.empty()) return;
  std::lock_guard lock(g_namedEventsMutex);
  // This share is let go first; otherwise the entry would never look expired. The lock keeps
  // another event from taking up the name in between.
  state.reset();
  auto it = namedEvents().find(name);
  if (it != namedEvents().end() && it->second.expired()) namedEvents().erase(it);
}

bool event_t::set() {
  if (!state) return false;
  std::lock_guard lock(g_eventsMutex);
  state->signalled = true;
  // Wakes each waiter to check for itself. With an auto-reset event, the first to get the lock
  // takes the signal and the others go back to sleep.
  for (auto* w : state->waiters) w->wake.notify_one();
  return true;
}

bool event_t::reset() {
  if (!state) return false;
  std::lock_guard lock(g_eventsMutex);
  state->signalled = false;
  return true;
}

// On an auto-reset event the question itself uses up the signal: a second call returns false
// unless it was set again.
bool event_t::isSet() { return wait(0); }

bool event_t::wait(uint32_t milliseconds) {
  if (!state) return false;
  return waitOnStates({state}, false, milliseconds) == WAIT_OBJECT_0;
}

uint32_t waitForMultipleEvents(uint32_t count, event_t* const* events, bool waitAll,
                               uint32_t milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || events == nullptr) return WAIT_FAILED;
  std::vector<std::shared_ptr<eventState>> states;
  states.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (events[i] == nullptr || !events[i]->state) return WAIT_FAILED;
    // A wait for all refuses the same event twice, also when two event_t objects share one state
    // through their name; a wait for any one allows it.
    if (waitAll && std::find(states.begin(), states.end(), events[i]->state) != states.end())
      return WAIT_FAILED;
    states.push_back(events[i]->state);
  }
  return waitOnStates(states, waitAll, milliseconds);
}

struct threadState {
  std::mutex mutex;
  std::condition_variable endedSignal;
  bool ended = false;
};

threadHandle_t::threadHandle_t(threadRoutine_t routine, void* parameter)
    : baseHandle_t(INVALID_HANDLE_VALUE) {
  if (routine) start(routine, parameter);
}

threadHandle_t::~threadHandle_t() { waitAndClose(INFINITE); }

systemHandle_t threadHandle_t::start(threadRoutine_t routine, void* parameter) {
  // A thread started earlier through this handle is waited for first, without a time limit.
  waitAndClose(INFINITE);
  if (routine == nullptr || threadStartRefused()) return INVALID_HANDLE_VALUE;
  auto newState = std::make_shared<threadState>();
  const uint32_t newId = newThreadId();
  try {
    // The thread holds its own share of newState, so it can still report its end after the handle
    // detached it.
    thread = std::thread([newState, newId, routine, parameter] {
      t_threadId = newId;
      routine(parameter);
      std::lock_guard lock(newState->mutex);
      newState->ended = true;
      newState->endedSignal.notify_all();
    });
  } catch (const std::system_error&) {
    // No thread came into being, and state is still empty, so isRunning gives false and a later
    // waitAndClose returns at once.
    return INVALID_HANDLE_VALUE;
  }
  state = newState;
  threadId = newId;
  handle = handleOf(state.get());
  return handle;
}

bool threadHandle_t::isRunning() const {
  if (!state) return false;
  std::lock_guard lock(state->mutex);
  return !state->ended;
}

void threadHandle_t::waitAndClose(uint32_t milliseconds) {
  if (!state) return;
  bool ended;
  if (thread.get_id() == std::this_thread::get_id()) {
    // A thread that closes its own handle cannot wait for itself to end.
    ended = false;
  } else {
    std::unique_lock lock(state->mutex);
    if (milliseconds == INFINITE)
      state->endedSignal.wait(lock, [&] { return state->ended; });
    else
      state->endedSignal.wait_until(lock, deadlineAfter(milliseconds),
                                    [&] { return state->ended; });
    ended = state->ended;
  }
  // ended is set as the thread's last step, so this join is short. A detached thread runs on, and
  // whatever its parameter points to must outlive it.
  if (ended)
    thread.join();
  else
    thread.detach();
  state.reset();
  handle = INVALID_HANDLE_VALUE;
}

void miscHandle_t::closeFileDescriptor(systemHandle_t handle) { ::close(static_cast<int>(handle)); }

miscHandle_t::miscHandle_t(systemHandle_t handle, closeFunction_t closer)
    : baseHandle_t(handle), closer(closer) {}

miscHandle_t::~miscHandle_t() { close(); }

void miscHandle_t::close() {
  if (handle == INVALID_HANDLE_VALUE) return;
  if (closer) closer(handle);
  // Marked invalid so that a second close cannot hit a descriptor number the system has given out
  // again.
  handle = INVALID_HANDLE_VALUE;
}

void miscHandle_t::assign(systemHandle_t newHandle) {
  // Assigning the handle already held must do nothing, or it would be closed and then kept as if
  // it were open.
  if (newHandle == handle) return;
  close();
  handle = newHandle;
}

}  // namespace qvplatform
