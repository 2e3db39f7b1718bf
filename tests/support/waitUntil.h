#pragma once
// The one wait of the tests on another thread or process: a condition polled up to a deadline,
// never a fixed sleep.

#include <chrono>
#include <functional>
#include <thread>

namespace qvtest {

// Polls the condition every 2 ms until it holds or the time is up; false when it never held.
inline bool waitUntil(const std::function<bool()>& condition, int milliseconds = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace qvtest
