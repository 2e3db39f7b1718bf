#pragma once
// A recursive lock shared by copies, so that an object and everything made from it guard
// their state with one critical section; and the guard that holds it for a scope.

#include <cstdint>
#include <mutex>

namespace qvplatform {

class sharedCriticalSection_t {
 public:
  sharedCriticalSection_t();
  // A copy shares the other's section; copies may be made and destroyed on any thread.
  sharedCriticalSection_t(const sharedCriticalSection_t& other);
  sharedCriticalSection_t& operator=(const sharedCriticalSection_t& other);
  // The last copy to go frees the section.
  ~sharedCriticalSection_t();

  // The number of live copies of this section.
  int32_t shareCount() const;
  bool sharesWith(const sharedCriticalSection_t& other) const { return section == other.section; }

 private:
  friend class scopedLock_t;
  void release();

  std::recursive_mutex* section;
  int32_t* count;
};

// Holds a shared section from construction to destruction.
class scopedLock_t {
 public:
  explicit scopedLock_t(const sharedCriticalSection_t& shared);
  ~scopedLock_t();
  scopedLock_t(const scopedLock_t&) = delete;
  scopedLock_t& operator=(const scopedLock_t&) = delete;

 private:
  std::recursive_mutex* section;
};

}  // namespace qvplatform
