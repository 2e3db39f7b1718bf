/*
 * Holds a bounded list of errors under one mutex and hands out copies, so readers need no lock
 * once a call has returned.
 */
#include "machineErrorLog.h"

void machineErrorLog_t::add(const errorHistory_t& entry) {
  std::lock_guard guard(mutex);
  if (kept.size() >= limit) kept.erase(kept.begin());
  kept.push_back(entry);
}

errorHistory_t machineErrorLog_t::entryFor(int messageNumber) const {
  std::lock_guard guard(mutex);
  for (const errorHistory_t& entry : kept)
    if (entry.errorCode == messageNumber) return entry;
  return errorHistory_t();
}

std::vector<errorHistory_t> machineErrorLog_t::entries() const {
  std::lock_guard guard(mutex);
  return kept;
}
