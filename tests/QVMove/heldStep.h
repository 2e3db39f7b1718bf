#pragma once
// A machine step of the fake printer that holds the batch thread until the test lets it go.

#include <condition_variable>
#include <mutex>

namespace controltest {

// A step that holds the batch thread until the test lets it go.
class heldStep_t {
 public:
  void hold() {
    std::unique_lock lock(mutex);
    reached = true;
    changed.notify_all();
    changed.wait(lock, [this] { return released; });
  }
  bool isReached() {
    std::lock_guard guard(mutex);
    return reached;
  }
  void release() {
    std::lock_guard guard(mutex);
    released = true;
    changed.notify_all();
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  bool reached = false;
  bool released = false;
};

}  // namespace controltest
