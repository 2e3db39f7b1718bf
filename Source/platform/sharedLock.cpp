/*
 * Copies share one heap-allocated mutex and one counter: copying adds to the counter and release()
 * subtracts, both under the mutex, and the release that reaches zero frees both. A scopedLock_t
 * holds the same mutex through a plain pointer and is not counted.
 */
#include "sharedLock.h"

namespace qvplatform {

sharedCriticalSection_t::sharedCriticalSection_t()
    : section(new std::recursive_mutex()), count(new int32_t(1)) {}

sharedCriticalSection_t::sharedCriticalSection_t(const sharedCriticalSection_t& other)
    : section(other.section), count(other.count) {
  std::lock_guard lock(*section);
  ++*count;
}

sharedCriticalSection_t& sharedCriticalSection_t::operator=(const sharedCriticalSection_t& other) {
  if (section == other.section) return *this;
  {
    std::lock_guard lock(*other.section);
    ++*other.count;
  }
  // Comes after the new share is counted and before the pointers change, because release() works
  // on the section still held here.
  release();
  section = other.section;
  count = other.count;
  return *this;
}

sharedCriticalSection_t::~sharedCriticalSection_t() { release(); }

void sharedCriticalSection_t::release() {
  bool last;
  {
    std::lock_guard lock(*section);
    last = --*count == 0;
  }
  // Acted on after leaving the section: a mutex must not be destroyed while it is held.
  if (last) {
    delete count;
    delete section;
  }
}

int32_t sharedCriticalSection_t::shareCount() const {
  std::lock_guard lock(*section);
  return *count;
}

scopedLock_t::scopedLock_t(const sharedCriticalSection_t& shared) : section(shared.section) {
  section->lock();
}

scopedLock_t::~scopedLock_t() { section->unlock(); }

}  // namespace qvplatform
