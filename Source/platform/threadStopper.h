#pragma once
// Ends a class's threads when the class is destroyed. Declared as the last member of a class
// whose operations a thread calls, it is destroyed first of the members, while every member and
// override that the thread reaches is still there; no destructor has to remember it.

#include <functional>
#include <utility>

namespace qvplatform {

class threadStopper_t {
 public:
  // stop: ends the threads and waits for them; it may run more than once.
  explicit threadStopper_t(std::function<void()> stop) : stop(std::move(stop)) {}
  ~threadStopper_t() { stop(); }
  threadStopper_t(const threadStopper_t&) = delete;
  threadStopper_t& operator=(const threadStopper_t&) = delete;

 private:
  std::function<void()> stop;
};

}  // namespace qvplatform
