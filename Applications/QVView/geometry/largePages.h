#pragma once
// Asks the kernel for its 2 MB pages over a large block, which is then touched page by page.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

// A million faces take 56 MB: faulting them in 4 kB pages costs about as much as filling them.
// Only whole large pages inside the block are advised; a small block is left alone.
inline void adviseLargePages(const void* block, size_t bytes) {
  constexpr uintptr_t kLargePage = uintptr_t(1) << 21;
  const auto start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t begin = (start + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (start + bytes) & ~(kLargePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Empties a vector and gives its room back. Assigning {} would keep the room: it picks the
// assignment from an (empty) initializer list.
template <typename Vector>
void releaseRoom(Vector& v) {
  Vector().swap(v);
}

// Reserves room for n elements in an empty vector, on large pages where it is large.
template <typename Vector>
void reserveOnLargePages(Vector& v, size_t n) {
  v.reserve(n);
  adviseLargePages(v.data(), v.capacity() * sizeof(typename Vector::value_type));
}
