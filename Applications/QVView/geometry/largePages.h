#pragma once
// Asks the kernel for its 2 MB pages over a large block, which is then touched page by page, and
// maps the large working arrays of mesh building apart from the heap.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

// A million faces take 56 MB: faulting them in 4 kB pages costs about as much as filling them.
// Only whole large pages inside the block are advised; a small block is left alone.
inline void adviseLargePages(const void* block, size_t bytes) {
  constexpr uintptr_t kLargePage = uintptr_t(1) << 21;
  const auto start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t begin = (start + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (start + bytes) & ~(kLargePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Faults in the pages of a block for writing without writing them, where the kernel can. The
// kernel clears a page at its first touch, which for a large block filled on one thread can
// be the slowest part of filling it: threads that each fault in a part of it first share that.
inline void faultInForWriting(const void* block, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  static const auto kPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t begin = start & ~(kPage - 1);
  const uintptr_t end = (start + bytes + kPage - 1) & ~(kPage - 1);
  if (bytes > 0) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)bytes;
#endif
}

// Maps `bytes` of zeroed memory that start on a large page and asks for large pages over them:
// a block that is not aligned to them gets few or none. The mapping is a large page longer; its
// ends beside the block go back. Null when the kernel gives no room.
inline void* mapOnLargePages(size_t bytes) {
  constexpr size_t kLargePage = size_t(1) << 21;
  if (bytes > SIZE_MAX - kLargePage) return nullptr;
  void* raw = mmap(nullptr, bytes + kLargePage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  char* const start = static_cast<char*>(raw);
  const size_t lead = (kLargePage - reinterpret_cast<uintptr_t>(raw) % kLargePage) % kLargePage;
  char* const block = start + lead;
  if (lead != 0) munmap(start, lead);
  // The tail starts on the page after the block's last.
  static const auto kPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  char* const tail = block + (bytes + kPage - 1) / kPage * kPage;
  char* const end = start + bytes + kLargePage;
  if (tail < end) munmap(tail, static_cast<size_t>(end - tail));
  madvise(block, bytes, MADV_HUGEPAGE);
  return block;
}

// Empties a vector and gives its room back. Assigning {} would keep the room: it picks the
// assignment from an (empty) initializer list.
template <typename Vector>
void releaseRoom(Vector& v) {
  Vector().swap(v);
}

// The allocator of the large arrays of mesh building and drawing: those that grow by steps or
// outlive the step that makes them (welding cells, border records, ranks, shell seeds, strip
// ranges) and the work arrays of a step that can reach megabytes (sorts, walk queues). A block of
// a megabyte or more is mapped on its own, on large pages, and unmapped when freed: its pages go
// back at once. On the heap, freeing one large block makes the C library keep every later block
// below its size on the heap, whose free room (a thread's heap never gives back its top) would
// count against the process at its peak. Small arrays stay on the heap.
template <typename T>
struct largeBlockAllocator_t {
  using value_type = T;
  static constexpr size_t kMappedFrom = size_t(1) << 20;

  largeBlockAllocator_t() = default;
  template <typename U>
  largeBlockAllocator_t(const largeBlockAllocator_t<U>&) {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = n * sizeof(T);
    if (bytes < kMappedFrom) return std::allocator<T>().allocate(n);
    void* block = mapOnLargePages(bytes);
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t n) noexcept {
    if (n * sizeof(T) < kMappedFrom) {
      std::allocator<T>().deallocate(block, n);
    } else {
      munmap(block, n * sizeof(T));
    }
  }
  template <typename U>
  bool operator==(const largeBlockAllocator_t<U>&) const {
    return true;
  }
};

template <typename T>
using largeVector_t = std::vector<T, largeBlockAllocator_t<T>>;
