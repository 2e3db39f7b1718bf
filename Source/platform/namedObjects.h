#pragma once
// Named objects that the user's processes share: a lock that one process holds at a time
// (the single-instance mutex) and an event that another process can find and set.

#include <cstdint>
#include <filesystem>
#include <string>

namespace qvplatform {

// $XDG_RUNTIME_DIR when it is an absolute path, else a private folder /tmp/qv900-<uid>
// (made with mode 0700 when missing; refused when another user owns it).
std::filesystem::path runtimeFolder();
// The file of a named object in the runtime folder: "/" and "\" of the name become "_".
std::filesystem::path namedObjectPath(const std::wstring& name, const char* suffix);

// A lock file held with flock: the kernel lets it go when the process ends, however it ends.
class namedLock_t {
 public:
  namedLock_t() = default;
  namedLock_t(const namedLock_t&) = delete;
  namedLock_t& operator=(const namedLock_t&) = delete;
  ~namedLock_t();

  // False when another holder (in this or another process) has the name, or the lock file
  // cannot be made.
  bool tryAcquire(const std::wstring& name);
  void release();
  bool isHeld() const { return fd >= 0; }

 private:
  int fd = -1;
};

// A manual-reset event with a name. Its owner listens on a Unix-domain socket in the runtime
// folder; another process that opens the name while the owner lives finds it "already
// existed" and sets it by connecting and writing one byte.
class namedSystemEvent_t {
 public:
  namedSystemEvent_t() = default;
  namedSystemEvent_t(const namedSystemEvent_t&) = delete;
  namedSystemEvent_t& operator=(const namedSystemEvent_t&) = delete;
  ~namedSystemEvent_t();

  // Opens the event of a living owner, else becomes its owner. False when neither works.
  bool openOrCreate(const std::wstring& name, bool* alreadyExisted = nullptr);
  void close();
  bool isOwner() const { return listenFd >= 0; }

  // The owner sets its own state; an opener wakes the owner.
  bool set();
  void reset();
  // The owner's state, after taking every wake-up that has arrived.
  bool isSet();
  // The owner waits up to the time for the event to be set; true when it is.
  bool wait(uint32_t milliseconds);
  // The owner's listening socket, readable when a wake-up waits: for loops that poll.
  int descriptor() const { return listenFd; }

 private:
  void takeWakeUps();

  std::filesystem::path path;
  int listenFd = -1;
  bool signalled = false;
};

}  // namespace qvplatform
