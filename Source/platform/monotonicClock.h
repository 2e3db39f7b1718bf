#pragma once
// Millisecond ticks that never go backwards, for time-outs and intervals.

#include <cstdint>

namespace qvplatform {

// Milliseconds since an arbitrary start; never decreases.
uint64_t monotonicMilliseconds();
// The same count cut to 32 bits, as the system's tick counts are (wraps after 49.7 days).
uint32_t tickCount();

}  // namespace qvplatform
