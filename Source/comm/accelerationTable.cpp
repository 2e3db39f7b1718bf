#include "accelerationTable.h"

#include <algorithm>
#include <limits>

namespace {

// The motor timer counts at a quarter of the time base; a step pair takes two timer periods
// of four ticks each.
constexpr float timerFrequency = 1250000.0f;

int64_t timerPeriod(float frequency) { return static_cast<int64_t>(timerFrequency / frequency); }

}  // namespace

accelerationTable_t::accelerationTable_t(int32_t acceleration, int32_t startSpeed,
                                         int32_t endSpeed) {
  const int64_t startPeriod = std::max<int64_t>(-int64_t{startSpeed} / 4, 1);
  const int64_t endPeriod = std::max<int64_t>(-int64_t{endSpeed} / 4, 1);
  const float startFrequency = std::max(timerFrequency / static_cast<float>(startPeriod), 1.0f);
  const float accel = static_cast<float>(acceleration);

  float frequency = startFrequency;
  int64_t period = timerPeriod(frequency);
  if (accel <= 0.0f && period > endPeriod) {
    // Without acceleration the motor never leaves its start speed: the table would only
    // repeat the same step until its size limit, so every step is timed at the start speed.
    ticksPerEndStep_ =
        static_cast<int32_t>(std::min<int64_t>(4 * period, std::numeric_limits<int32_t>::max()));
    return;
  }
  float elapsed = 0.0f;
  int64_t ticks = 0;
  int passes = 0;
  constexpr int64_t entryLimit = std::numeric_limits<int32_t>::max();
  while (period > endPeriod) {
    if (table_.size() + 2 > maxEntries || ticks + 8 * period > entryLimit) break;
    table_.push_back(static_cast<int32_t>(ticks));
    elapsed += static_cast<float>(period);
    table_.push_back(static_cast<int32_t>(ticks + 4 * period));
    ticks += 8 * period;
    frequency = std::max(accel * (elapsed / timerFrequency) + startFrequency, 1.0f);
    period = timerPeriod(frequency);
    ++passes;
  }
  usedEntries_ = 2 * (passes - 1);
  endTicks_ = static_cast<int32_t>(ticks);
  ticksPerEndStep_ = static_cast<int32_t>(std::min<int64_t>(4 * endPeriod, entryLimit));
}

int64_t accelerationTable_t::ticksForSteps(int64_t steps) const {
  if (steps < usedEntries_) return table_[static_cast<size_t>(steps)];
  return (steps - usedEntries_) * ticksPerEndStep_ + endTicks_;
}
