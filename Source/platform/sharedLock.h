#pragma once
// A recursive lock shared by copies, so that an object and everything made from it guard
// their state with one critical section; and the guard that holds it for a scope.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace qvplatform {

class sharedCriticalSection_t {
 public:
  sharedCriticalSection_t() : section(std::make_shared<section_t>()) {}
  // A copy shares the other's section; copies may be made and destroyed on any thread, and
  // the last one to go frees the section. A moved-from section still shares (no moves).
  sharedCriticalSection_t(const sharedCriticalSection_t& other) = default;
  sharedCriticalSection_t& operator=(const sharedCriticalSection_t& other) = default;
  ~sharedCriticalSection_t() = default;

  // The number of live copies of this section.
  int32_t shareCount() const { return static_cast<int32_t>(section.use_count()); }
  bool sharesWith(const sharedCriticalSection_t& other) const { return section == other.section; }
  // True when the calling thread holds the section: work that waits on the disk or the
  // network is then left for later rather than done under it.
  bool isHeldByThisThread() const { return section->owner.load() == std::this_thread::get_id(); }

 private:
  friend class scopedLock_t;

  struct section_t {
    std::recursive_mutex mutex;
    std::atomic<std::thread::id> owner{};
    int depth = 0;  // under the mutex
  };
  std::shared_ptr<section_t> section;
};

// Holds a shared section from construction to destruction.
class scopedLock_t {
 public:
  explicit scopedLock_t(const sharedCriticalSection_t& shared) : section(shared.section.get()) {
    section->mutex.lock();
    if (section->depth++ == 0) section->owner = std::this_thread::get_id();
  }
  ~scopedLock_t() {
    if (--section->depth == 0) section->owner = std::thread::id();
    section->mutex.unlock();
  }
  scopedLock_t(const scopedLock_t&) = delete;
  scopedLock_t& operator=(const scopedLock_t&) = delete;

 private:
  // The section given must outlive the guard.
  sharedCriticalSection_t::section_t* section;
};

}  // namespace qvplatform
