#pragma once
// A recursive lock shared by copies, so that an object and everything made from it guard
// their state with one critical section; and the guard that holds it for a scope.

#include <cstdint>
#include <memory>
#include <mutex>

namespace qvplatform {

class sharedCriticalSection_t {
 public:
  sharedCriticalSection_t() : section(std::make_shared<std::recursive_mutex>()) {}
  // A copy shares the other's section; copies may be made and destroyed on any thread, and
  // the last one to go frees the section. A moved-from section still shares (no moves).
  sharedCriticalSection_t(const sharedCriticalSection_t& other) = default;
  sharedCriticalSection_t& operator=(const sharedCriticalSection_t& other) = default;
  ~sharedCriticalSection_t() = default;

  // The number of live copies of this section.
  int32_t shareCount() const { return static_cast<int32_t>(section.use_count()); }
  bool sharesWith(const sharedCriticalSection_t& other) const { return section == other.section; }

 private:
  friend class scopedLock_t;

  std::shared_ptr<std::recursive_mutex> section;
};

// Holds a shared section from construction to destruction.
class scopedLock_t {
 public:
  explicit scopedLock_t(const sharedCriticalSection_t& shared) : section(shared.section.get()) {
    section->lock();
  }
  ~scopedLock_t() { section->unlock(); }
  scopedLock_t(const scopedLock_t&) = delete;
  scopedLock_t& operator=(const scopedLock_t&) = delete;

 private:
  // The section given must outlive the guard.
  std::recursive_mutex* section;
};

}  // namespace qvplatform
