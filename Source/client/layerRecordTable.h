#pragma once
// The layer records a machine reports for its running model, kept in the order of their
// numbers: a record is taken only when it follows the last one stored. Guarded by the
// device's lock.

#include <array>
#include <cstdint>
#include <vector>

#include "sharedLock.h"

class layerRecordTable_t {
 public:
  static constexpr int recordCount = 2000;
  static constexpr int recordSize = 44;
  using record_t = std::array<uint8_t, recordSize>;

  explicit layerRecordTable_t(const qvplatform::sharedCriticalSection_t& lock);

  // False for a record out of sequence or beyond the table.
  bool store(int number, const uint8_t* bytes);
  // No model is active: the records stored no longer count.
  void forgetStored();
  // Starts the sequence again at record 0, as requested.
  void restart();
  // The next number to ask for; it counts as requested.
  int requestNext();

  int getLastStored() const;
  int getRequested() const;
  // False for a number no record has been stored under.
  bool get(int number, record_t& out) const;

 private:
  qvplatform::sharedCriticalSection_t lock;
  std::vector<record_t> records;
  int lastStored = -1;
  int requested = -1;
};
