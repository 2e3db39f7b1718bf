#pragma once
// The wait of the GUI tests: the event loop runs until a condition holds or the time is up.

#include <QCoreApplication>
#include <QTest>
#include <chrono>
#include <functional>

namespace qvtest {

// False when the condition never held before the deadline.
inline bool pumpEventsUntil(const std::function<bool()>& condition, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(10);
  }
  return true;
}

}  // namespace qvtest
