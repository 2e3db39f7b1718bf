#include "randomGenerator.h"

namespace qvplatform {

namespace {
thread_local uint32_t t_state = kDefaultRandomSeed;
}

int randomNext() {
  // The classic linear congruential step of the C library family the system was built with.
  t_state = t_state * 214013u + 2531011u;
  return static_cast<int>((t_state >> 16) & kRandomMax);
}

void randomSeed(uint32_t seed) { t_state = seed; }

}  // namespace qvplatform
