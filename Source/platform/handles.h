#pragma once
// Owners of the system's events, threads and other handles; each releases its handle when
// it is destroyed.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace qvplatform {

// An opaque system handle, as wide as a pointer.
using systemHandle_t = intptr_t;
inline constexpr systemHandle_t INVALID_HANDLE_VALUE = -1;

// Time-out and results of the waits, with the values the system's callers compare against.
inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;
inline constexpr uint32_t WAIT_OBJECT_0 = 0;
inline constexpr uint32_t WAIT_TIMEOUT = 258;
inline constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr uint32_t MAXIMUM_WAIT_OBJECTS = 64;

// The identifier of the calling thread: non-zero, unique within the process, the same value
// that threadHandle_t::getThreadId reports for threads it started.
uint32_t currentThreadId();

// The common base of the handle owners; it releases nothing itself.
class baseHandle_t {
 public:
  explicit baseHandle_t(systemHandle_t handle) : handle(handle) {}
  virtual ~baseHandle_t() = default;
  baseHandle_t(const baseHandle_t&) = delete;
  baseHandle_t& operator=(const baseHandle_t&) = delete;

  systemHandle_t getHandle() const { return handle; }

 protected:
  systemHandle_t handle;
};

struct eventState;

// An event that threads wait for. A named event is shared by every event_t of that name in
// this process; the first one decides whether it resets itself and how it starts.
class event_t : public baseHandle_t {
 public:
  explicit event_t(bool manualReset = true, bool initiallySignalled = false,
                   const std::wstring& name = std::wstring(), bool* alreadyExisted = nullptr);
  ~event_t() override;

  bool set();
  bool reset();
  // A wait of 0 ms: an auto-reset event that is set is cleared by asking.
  bool isSet();
  // True when the event became signalled within the time (INFINITE allowed).
  bool wait(uint32_t milliseconds = INFINITE);

 private:
  friend uint32_t waitForMultipleEvents(uint32_t, event_t* const*, bool, uint32_t);
  std::shared_ptr<eventState> state;
  std::wstring name;
};

// One wait over several events. Returns WAIT_OBJECT_0 + i when event i ended the wait (the
// lowest index when several are set; WAIT_OBJECT_0 when all are required), WAIT_TIMEOUT,
// or WAIT_FAILED for no events, too many, a missing one, or one given twice with waitAll.
uint32_t waitForMultipleEvents(uint32_t count, event_t* const* events, bool waitAll,
                               uint32_t milliseconds);

struct threadState;
using threadRoutine_t = uint32_t (*)(void* parameter);

// For tests: while the check returns true (it is asked on the thread that starts one), no
// thread starts, as when the system has none to give. An empty check lets every thread start.
void setThreadStartRefusal(std::function<bool()> refuse);

// Owns one thread at a time. Destroying it waits for the thread to end, so owners signal
// their thread to stop before they destroy it.
class threadHandle_t : public baseHandle_t {
 public:
  explicit threadHandle_t(threadRoutine_t routine = nullptr, void* parameter = nullptr);
  ~threadHandle_t() override;

  // Waits for a thread already held to end, then runs the routine on a new thread.
  // Returns the new handle, INVALID_HANDLE_VALUE when the thread cannot be created.
  systemHandle_t start(threadRoutine_t routine, void* parameter);
  bool isRunning() const;
  // Waits up to the time for the thread to end and lets go of it in any case: a thread
  // that has not ended keeps running on its own.
  void waitAndClose(uint32_t milliseconds = INFINITE);
  uint32_t getThreadId() const { return threadId; }

 private:
  uint32_t threadId = 0;
  std::shared_ptr<threadState> state;
  std::thread thread;
};

// Owns any other system handle: a file descriptor unless another close function is given.
class miscHandle_t : public baseHandle_t {
 public:
  using closeFunction_t = void (*)(systemHandle_t);
  static void closeFileDescriptor(systemHandle_t handle);

  explicit miscHandle_t(systemHandle_t handle = INVALID_HANDLE_VALUE,
                        closeFunction_t closer = closeFileDescriptor);
  ~miscHandle_t() override;

  bool isOpen() const { return handle != INVALID_HANDLE_VALUE; }
  // Closes the handle held, if any; the object then holds INVALID_HANDLE_VALUE.
  void close();
  // Closes the handle held and takes the new one.
  void assign(systemHandle_t newHandle);

 private:
  closeFunction_t closer;
};

}  // namespace qvplatform
