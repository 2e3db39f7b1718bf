#pragma once
// The project's own replacement of the C library's rand(): a 15-bit generator with one
// state per thread and a fixed default seed, so randomised steps repeat from run to run
// even when several builds run in parallel threads.

#include <cstdint>

namespace qvplatform {

constexpr int kRandomMax = 0x7FFF;
constexpr uint32_t kDefaultRandomSeed = 1;

// The next value in [0, kRandomMax] of this thread's sequence.
int randomNext();
// Restarts this thread's sequence (tests use it to vary the tie breaks).
void randomSeed(uint32_t seed);

}  // namespace qvplatform
