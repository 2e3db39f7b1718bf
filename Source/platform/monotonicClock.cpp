/*
 * Reads the steady clock in whole milliseconds, so setting the system's date does not disturb the
 * count.
 */
#include "monotonicClock.h"

#include <chrono>

namespace qvplatform {

uint64_t monotonicMilliseconds() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t tickCount() { return static_cast<uint32_t>(monotonicMilliseconds()); }

}  // namespace qvplatform
