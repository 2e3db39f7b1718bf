#pragma once
// Stable radix sorting of records by a 64-bit key, and doubles as such keys.

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

// Finite doubles (and infinities) as unsigned integers in the same order; -0 counts as +0,
// as it compares.
inline uint64_t orderedBits(double v) {
  v += 0.0;
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return (b >> 63) != 0 ? ~b : b | (uint64_t(1) << 63);
}

inline double fromOrderedBits(uint64_t b) {
  b = (b >> 63) != 0 ? b & ~(uint64_t(1) << 63) : ~b;
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// Least significant digit first; records with equal keys keep their order.
// spare is room the sort may use and leaves in any state: a caller that sorts again and
// again keeps it, rather than have the room made anew each time.
template <typename Vector, typename Key>
void radixSortStable(Vector& items, Key key, Vector& spare) {
  using T = typename Vector::value_type;
  constexpr int digitBits = 11, digits = 6, buckets = 1 << digitBits;
  if (items.size() < 2) return;
  std::vector<uint32_t> counts(size_t(digits) * buckets, 0);
  const auto digitOf = [](uint64_t k, int pass) { return static_cast<uint32_t>((k >> (pass * digitBits)) & (buckets - 1)); };
  for (const T& item : items) {
    const uint64_t k = key(item);
    for (int pass = 0; pass < digits; ++pass) ++counts[size_t(pass) * buckets + digitOf(k, pass)];
  }
  for (int pass = 0; pass < digits; ++pass) {
    uint32_t* count = &counts[size_t(pass) * buckets];
    // A digit all records share changes nothing.
    if (count[digitOf(key(items[0]), pass)] == items.size()) continue;
    uint32_t sum = 0;
    for (int b = 0; b < buckets; ++b) sum += std::exchange(count[b], sum);
    spare.resize(items.size());
    for (const T& item : items) spare[count[digitOf(key(item), pass)]++] = item;
    items.swap(spare);
  }
}

template <typename Vector, typename Key>
void radixSortStable(Vector& items, Key key) {
  Vector spare;
  radixSortStable(items, key, spare);
}
