/*
 * Keeps layer records in a table allocated at full size, with the counter of requests running
 * separately from the counter of stored records. The stored counter alone decides what get() hands
 * out, so forgetting records clears no bytes.
 */
#include "layerRecordTable.h"

#include <cstring>

using qvplatform::scopedLock_t;

layerRecordTable_t::layerRecordTable_t(const qvplatform::sharedCriticalSection_t& lock)
    : lock(lock), records(recordCount, record_t{}) {}

bool layerRecordTable_t::store(int number, const uint8_t* bytes) {
  scopedLock_t guard(lock);
  // lastStored is never below -1, so this also refuses negative numbers: after restart() only 0
  // fits, and a second 0 is refused.
  if (number != lastStored + 1 || number >= recordCount) return false;
  std::memcpy(records[number].data(), bytes, recordSize);
  lastStored = number;
  return true;
}

void layerRecordTable_t::forgetStored() {
  scopedLock_t guard(lock);
  lastStored = -1;
}

void layerRecordTable_t::restart() {
  scopedLock_t guard(lock);
  requested = 0;
  lastStored = -1;
}

int layerRecordTable_t::requestNext() {
  scopedLock_t guard(lock);
  return ++requested;
}

int layerRecordTable_t::getLastStored() const {
  scopedLock_t guard(lock);
  return lastStored;
}

int layerRecordTable_t::getRequested() const {
  scopedLock_t guard(lock);
  return requested;
}

bool layerRecordTable_t::get(int number, record_t& out) const {
  scopedLock_t guard(lock);
  if (number < 0 || number > lastStored) return false;
  out = records[number];
  return true;
}
