#pragma once
// What a build posts to its window, kept for a test, with the status text at each change.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "buildThread.h"
#include "messageTarget.h"

namespace qvtest {

class buildMessages_t : public qvplatform::messageTarget_t {
 public:
  bool post(uint32_t message, uintptr_t wParam, intptr_t) override {
    std::lock_guard<std::mutex> guard(mutex);
    messages.push_back(message);
    if (message == buildStatusMessage && wParam != 0)
      statuses.push_back(reinterpret_cast<qvBuildModelThread_t*>(wParam)->getStatusText());
    return true;
  }
  bool setTimer(uintptr_t, uint32_t) override { return true; }
  bool killTimer(uintptr_t) override { return true; }
  bool isAlive() const override { return true; }

  int count(uint32_t message) {
    std::lock_guard<std::mutex> guard(mutex);
    return static_cast<int>(std::count(messages.begin(), messages.end(), message));
  }
  int countStatus(const std::wstring& text) {
    std::lock_guard<std::mutex> guard(mutex);
    return static_cast<int>(std::count(statuses.begin(), statuses.end(), text));
  }
  // The messages other than status changes.
  std::vector<uint32_t> outcomes() {
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<uint32_t> result;
    for (uint32_t m : messages)
      if (m != buildStatusMessage) result.push_back(m);
    return result;
  }
  // The status texts in the order they were posted.
  std::vector<std::wstring> statusTexts() {
    std::lock_guard<std::mutex> guard(mutex);
    return statuses;
  }
  // Completed, cancelled or failed.
  bool ended() {
    return count(buildCompletedMessage) + count(buildCancelledMessage) + count(buildFailedMessage) > 0;
  }

 private:
  std::mutex mutex;
  std::vector<uint32_t> messages;
  std::vector<std::wstring> statuses;
};

}  // namespace qvtest
