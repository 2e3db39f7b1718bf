#pragma once
// Shuffles a vector with the per-thread generator, as the standard library's random shuffle does
// when it is driven by rand().

#include "randomGenerator.h"

#include <cstddef>
#include <utility>
#include <vector>

// A draw in [0, n): one 15-bit value is enough for short lists; longer lists combine draws so
// that every position can be reached.
inline std::size_t randomBelow(std::size_t n) {
  std::size_t value = static_cast<std::size_t>(qvplatform::randomNext());
  std::size_t range = static_cast<std::size_t>(qvplatform::kRandomMax) + 1;
  while (range < n) {
    value = value * (static_cast<std::size_t>(qvplatform::kRandomMax) + 1) +
            static_cast<std::size_t>(qvplatform::randomNext());
    range *= static_cast<std::size_t>(qvplatform::kRandomMax) + 1;
  }
  return value % n;
}

template <typename T>
void randomShuffle(std::vector<T>& items) {
  for (std::size_t i = 1; i < items.size(); ++i) {
    const std::size_t j = randomBelow(i + 1);
    if (j != i) std::swap(items[i], items[j]);
  }
}
