#include <gtest/gtest.h>

#include <limits>

#include "accelerationTable.h"

namespace {

// Acceleration 312,500, start -4,000, end -3,000, worked by hand:
//   T0 = 4000/4 = 1000, Tend = 3000/4 = 750, f0 = 1,250,000/1000 = 1250, T = 1000.
//   pass 1: entries 0 and 4*1000 = 4000; elapsed 1000; P = 8000;
//           f = 312,500 * 1000/1,250,000 + 1250 = 1500, T = trunc(833.3) = 833.
//   pass 2: entries 8000 and 8000 + 4*833 = 11332; elapsed 1833; P = 8000 + 8*833 = 14664;
//           f = 312,500 * 1833/1,250,000 + 1250 = 1708.25, T = trunc(731.7) = 731 <= 750: done.
//   used entries 2*(2-1) = 2, end ticks 14664, ticks per end step 4*750 = 3000.
TEST(accelerationTable, smallTableWorkedByHand) {
  const accelerationTable_t table(312500, -4000, -3000);
  EXPECT_EQ(table.getTable(), (std::vector<int32_t>{0, 4000, 8000, 11332}));
  EXPECT_EQ(table.getUsedEntries(), 2);
  EXPECT_EQ(table.getEndTicks(), 14664);
  EXPECT_EQ(table.getTicksPerEndStep(), 3000);

  struct stepCase_t {
    int64_t steps;
    int64_t ticks;
  };
  // Inside the used entries the table answers; from there on the end speed adds 3000 a step.
  const stepCase_t cases[] = {{0, 0}, {1, 4000}, {2, 14664}, {3, 17664}, {5, 23664}};
  for (const stepCase_t& c : cases) EXPECT_EQ(table.ticksForSteps(c.steps), c.ticks) << c.steps;
}

// The fixed table of the speed codes (250,000, -4,095, -150):
//   T0 = 1023, f0 = 1,250,000/1023 = 1221.896, T = 1023: entries 0 and 4092, P = 8184;
//   f = 250,000 * 1023/1,250,000 + 1221.896 = 1426.496, T = trunc(876.3) = 876:
//   entries 8184 and 8184 + 3504 = 11688. Tend = 150/4 = 37, so 148 ticks a step at the end.
TEST(accelerationTable, fixedSpeedTableStartsAsWorkedByHand) {
  const accelerationTable_t table(250000, -4095, -150);
  ASSERT_GT(table.getUsedEntries(), 4);
  EXPECT_EQ(table.ticksForSteps(0), 0);
  EXPECT_EQ(table.ticksForSteps(1), 4092);
  EXPECT_EQ(table.ticksForSteps(2), 8184);
  EXPECT_EQ(table.ticksForSteps(3), 11688);
  EXPECT_EQ(table.getTicksPerEndStep(), 148);
}

// Ticks only grow with the steps, across the end of the used entries as well.
TEST(accelerationTable, ticksNeverShrinkWithMoreSteps) {
  const accelerationTable_t tables[] = {
      {250000, -4095, -150}, {312500, -4000, -3000}, {40000, -8191, -600}};
  for (const accelerationTable_t& table : tables) {
    int64_t previous = 0;
    for (int64_t steps = 0; steps < table.getUsedEntries() + 50; ++steps) {
      const int64_t ticks = table.ticksForSteps(steps);
      ASSERT_GE(ticks, previous) << steps;
      previous = ticks;
    }
  }
}

// Without acceleration the end speed is never reached: the motor keeps its start speed, four
// timer periods of 1023 a step, however long the move, and no table is built for it.
TEST(accelerationTable, noAccelerationKeepsTheStartSpeed) {
  for (int32_t acceleration : {0, -5}) {
    const accelerationTable_t table(acceleration, -4095, 0);
    EXPECT_EQ(table.ticksForSteps(1000), 4092000);
    EXPECT_EQ(table.ticksForSteps(10'000'000), int64_t{40'920'000'000});
    EXPECT_TRUE(table.getTable().empty());
  }
}

// Speeds from a printer's memory may be anything; the extremes must build without faults.
TEST(accelerationTable, extremeSpeedsBuild) {
  const int32_t extremes[] = {std::numeric_limits<int32_t>::min(), -1, 0, 1,
                              std::numeric_limits<int32_t>::max()};
  for (int32_t start : extremes)
    for (int32_t end : extremes) {
      const accelerationTable_t table(250000, start, end);
      EXPECT_GE(table.ticksForSteps(10), 0) << start << " " << end;
    }
}

}  // namespace
