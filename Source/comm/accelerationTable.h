#pragma once
// The time a motor needs for a number of steps when it starts at one speed and accelerates
// to another, as cumulative ticks of the 5,000,000 Hz time base.

#include <cstddef>
#include <cstdint>
#include <vector>

class accelerationTable_t {
 public:
  // Speeds are the machine's negative timer values; the acceleration is in steps per second
  // per second.
  accelerationTable_t(int32_t acceleration, int32_t startSpeed, int32_t endSpeed);

  // Ticks for a move of the given number of steps (0 or more).
  int64_t ticksForSteps(int64_t steps) const;

  const std::vector<int32_t>& getTable() const { return table_; }
  int getUsedEntries() const { return usedEntries_; }
  int32_t getEndTicks() const { return endTicks_; }
  int32_t getTicksPerEndStep() const { return ticksPerEndStep_; }

  // The parameters come from the printer: a table that would not fit 32-bit entries, or grow
  // beyond this, stops where it is.
  static constexpr size_t maxEntries = size_t{1} << 20;

 private:
  std::vector<int32_t> table_;
  int usedEntries_ = 0;
  int32_t endTicks_ = 0;
  int32_t ticksPerEndStep_ = 0;
};
