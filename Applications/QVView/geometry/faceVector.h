#pragma once
// The face store of a mesh: a vector that grows by reallocating its block, so that a large mesh
// never holds its old and its new faces at once.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <utility>

#include "largePages.h"
#include "meshFace.h"

// The faces move as plain bytes, all together: a face's links to faces of the same block are
// distances, which hold wherever the block goes. Only the addresses in a long list on the heap
// stay as they were; whoever grows the vector moves them after it (see
// meshFace_t::rebaseNeighbours). A large block is a mapping of its own, on large pages as a
// whole, which the kernel moves by remapping its pages.
class faceVector_t {
 public:
  faceVector_t() = default;
  faceVector_t(const faceVector_t&) = delete;
  faceVector_t& operator=(const faceVector_t&) = delete;
  ~faceVector_t() {
    clear();
    release(faces_, capacity_);
  }

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  meshFace_t* data() { return faces_; }
  const meshFace_t* data() const { return faces_; }
  meshFace_t* begin() { return faces_; }
  meshFace_t* end() { return faces_ + size_; }
  const meshFace_t* begin() const { return faces_; }
  const meshFace_t* end() const { return faces_ + size_; }
  meshFace_t& operator[](size_t i) { return faces_[i]; }
  const meshFace_t& operator[](size_t i) const { return faces_[i]; }
  meshFace_t& back() { return faces_[size_ - 1]; }
  operator std::span<const meshFace_t>() const { return {faces_, size_}; }

  // Room for n faces; the faces may move, links and all.
  void reserve(size_t n) {
    if (n <= capacity_) return;
    if (n > SIZE_MAX / sizeof(meshFace_t)) throw std::bad_alloc();
    const size_t bytes = n * sizeof(meshFace_t);
    void* block = nullptr;
    if (!mapped(bytes)) {
      block = std::realloc(static_cast<void*>(faces_), bytes);
      if (block == nullptr) throw std::bad_alloc();
    } else if (mapped(capacity_ * sizeof(meshFace_t))) {
      block = mremap(faces_, capacity_ * sizeof(meshFace_t), bytes, MREMAP_MAYMOVE);
      if (block == MAP_FAILED) throw std::bad_alloc();
    } else {
      block = mapOnLargePages(bytes);
      if (block == nullptr) throw std::bad_alloc();
      if (size_ != 0) std::memcpy(block, static_cast<void*>(faces_), size_ * sizeof(meshFace_t));
      std::free(faces_);
    }
    faces_ = static_cast<meshFace_t*>(block);
    capacity_ = n;
  }

  template <typename... Args>
  meshFace_t& emplace_back(Args&&... args) {
    if (size_ == capacity_) {
      // The arguments may lie in the block that is about to move.
      meshFace_t face(std::forward<Args>(args)...);
      reserve(capacity_ == 0 ? 16 : 2 * capacity_);
      return *new (faces_ + size_++) meshFace_t(std::move(face));
    }
    return *new (faces_ + size_++) meshFace_t(std::forward<Args>(args)...);
  }
  void push_back(meshFace_t&& face) { emplace_back(std::move(face)); }

  // Drops the faces from position n on; the room stays.
  void truncate(size_t n) {
    while (size_ > n) faces_[--size_].~meshFace_t();
  }
  void clear() { truncate(0); }

 private:
  static constexpr size_t kMappedFrom = size_t(1) << 20;
  static bool mapped(size_t bytes) { return bytes >= kMappedFrom; }
  static void release(meshFace_t* faces, size_t capacity) {
    if (mapped(capacity * sizeof(meshFace_t))) {
      munmap(faces, capacity * sizeof(meshFace_t));
    } else {
      std::free(faces);
    }
  }

  meshFace_t* faces_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};
