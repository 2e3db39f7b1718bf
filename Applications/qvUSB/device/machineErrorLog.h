#pragma once
// The errors a printer reported lately, newest last, as the clients read them.

#include <cstddef>
#include <mutex>
#include <vector>

#include "errorHistory.h"

class machineErrorLog_t {
 public:
  static constexpr size_t limit = 10;

  // Keeps the last ten: the oldest goes.
  void add(const errorHistory_t& entry);
  // The first kept entry of the error the machine shows now, or an empty one (id -1).
  errorHistory_t entryFor(int messageNumber) const;
  std::vector<errorHistory_t> entries() const;

 private:
  mutable std::mutex mutex;
  std::vector<errorHistory_t> kept;
};
