#pragma once
// A millisecond stopwatch on the system's 32-bit tick count.

#include <cstdint>
#include <string>

#include "monotonicClock.h"

class tickTimer_t {
 public:
  using tickSource_t = uint32_t (*)();

  // Stopped, elapsed 0. Tests hand in a clock of their own.
  explicit tickTimer_t(tickSource_t tickSource = qvplatform::tickCount) : tickSource_(tickSource) {}

  void start() {
    startTick_ = tickSource_();
    running_ = true;
  }
  // A second stop does nothing.
  void stop() {
    if (!running_) return;
    stopTick_ = tickSource_();
    running_ = false;
  }
  // Unsigned, so a tick count that wrapped between start and stop still gives the interval.
  uint32_t elapsedMs() const { return (running_ ? tickSource_() : stopTick_) - startTick_; }
  // "250 ms."
  std::wstring elapsedText() const { return std::to_wstring(elapsedMs()) + L" ms."; }

 private:
  tickSource_t tickSource_;
  uint32_t startTick_ = 0;
  uint32_t stopTick_ = 0;
  bool running_ = false;
};
