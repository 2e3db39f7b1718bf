#pragma once
// The parameter values a machine's store published last. A reader keeps its own copy and
// takes the newer values when there are some; it may outlive the store.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "machineParamTable.h"

class publishedParameters_t {
 public:
  explicit publishedParameters_t(const parameterWords_t& values);
  publishedParameters_t(const publishedParameters_t&) = delete;
  publishedParameters_t& operator=(const publishedParameters_t&) = delete;

  void publish(const parameterWords_t& values);
  // Each publish makes a higher version.
  uint64_t getVersion() const { return version.load(std::memory_order_acquire); }
  // Copies the values into `copy` when they are newer than `copyVersion`, which then becomes
  // theirs; false, and nothing copied, when there are none newer.
  bool takeNewer(parameterWords_t& copy, uint64_t& copyVersion) const;

 private:
  mutable std::mutex mutex;
  parameterWords_t values;
  std::atomic<uint64_t> version{1};
};
