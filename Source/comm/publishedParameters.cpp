/*
 * Shares parameter values through a copy guarded by a mutex, with a version number that lets an
 * up-to-date reader skip the lock.
 */
#include "publishedParameters.h"

publishedParameters_t::publishedParameters_t(const parameterWords_t& values) : values(values) {}

void publishedParameters_t::publish(const parameterWords_t& newValues) {
  std::lock_guard guard(mutex);
  values = newValues;
  version.fetch_add(1, std::memory_order_release);
}

bool publishedParameters_t::takeNewer(parameterWords_t& copy, uint64_t& copyVersion) const {
  if (getVersion() == copyVersion) return false;
  std::lock_guard guard(mutex);
  copy = values;
  // Read under the mutex, so it belongs to the values just copied.
  copyVersion = version.load(std::memory_order_relaxed);
  return true;
}
