#include <gtest/gtest.h>

#include <vector>

#include "motionTimeModel.h"

namespace {

// Figures of the factory defaults used below: X and Y step 21,892 nm, Z step 1,250 nm;
// "Z Move Speed" 116, every other speed and position 0; "Circle Acceleration" 100; no glue
// profiles; every tool record is 0xCD bytes: active, location 13 (no rack place), speed
// and DZ-Table-Up 0xCDCD = -12,851 signed, DZ-Pen 52,685, refill time and length 205.
constexpr int64_t xyStep = 21892;
constexpr uint64_t ticksPerMs = 5000;
constexpr uint64_t moveOverhead = 7 * ticksPerMs;
// The start-up of every model: 9000 ms.
constexpr uint64_t startUp = 9000 * ticksPerMs;

uint64_t ticksOf(motionTime_t time) { return uint64_t{time.seconds} * 5000000 + time.ticks; }
uint64_t total(const motionTimeModel_t& model) { return ticksOf(model.getTotalTime()); }

TEST(motionTimeModel, startsWithTheStartUpTimeAtTheTop) {
  const motionTimeModel_t model;
  EXPECT_EQ(model.getTotalTime(), (motionTime_t{0, 9}));
  EXPECT_EQ(model.getLayerTime(), (motionTime_t{0, 9}));
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisX), 0);
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisY), 0);
  // 180,000,000 nm / 1,250 nm.
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisZ), 144000);
  EXPECT_EQ(model.getLayerCounter(), -1);
  EXPECT_EQ(model.getCurrentTool(), -1);
  EXPECT_FALSE(model.isToolDown());
  EXPECT_EQ(model.getFeedKeys(), (std::vector<int32_t>{60000000}));
}

TEST(motionTimeModel, timeCountersCarryTicksIntoSeconds) {
  motionTimeModel_t model;
  model.addTicks(4999999);
  EXPECT_EQ(model.getTotalTime(), (motionTime_t{4999999, 9}));
  model.addTicks(2);
  EXPECT_EQ(model.getTotalTime(), (motionTime_t{1, 10}));
  model.addTicks(15000000);
  EXPECT_EQ(model.getTotalTime(), (motionTime_t{1, 13}));
  // 43 ms is 215,000 ticks exactly.
  model.addMilliseconds(43);
  EXPECT_EQ(model.getTotalTime(), (motionTime_t{215001, 13}));
  model.addMilliseconds(-5000);
  EXPECT_EQ(model.getTotalTime(), (motionTime_t{215001, 13}));
}

// A fixed step time: steps x step time, the time clamped to -8191 ... -150, plus 7 ms.
TEST(motionTimeModel, fixedStepTimesAreClamped) {
  struct speedCase_t {
    int32_t speed;
    uint64_t ticksPerStep;
  };
  const speedCase_t cases[] = {{-200, 200}, {-150, 150},   {-149, 150},  {-100, 150},
                               {-1, 150},   {-8191, 8191}, {-9000, 8191}};
  for (const speedCase_t& c : cases) {
    motionTimeModel_t model;
    model.moveTo(1000 * xyStep, 0, c.speed);
    EXPECT_EQ(total(model) - startUp, 1000 * c.ticksPerStep + moveOverhead) << c.speed;
    EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisX), 1000);
  }
}

// Three steps at a speed code. Fixed table (codes up to 100): ticksForSteps(3) = 11688 (see
// the acceleration table test). Lines table on the defaults (acceleration 0, start -4095):
// 4 x 1023 a step, 12276 for three. Code d is slower than 18 by 2^((18-d) div 4) x
// (1 + ((18-d) mod 4) / 4), with the halves and quarters truncated.
TEST(motionTimeModel, speedCodesScaleTheAccelerationTable) {
  struct codeCase_t {
    int32_t speed;
    uint64_t ticks;
  };
  const codeCase_t cases[] = {
      {18, 11688},  {19, 11688},  {100, 11688},              // 18 and above: the table itself
      {17, 14610},  {16, 17532},  {15, 20454},               // + 2922, + 5844, + 8766
      {14, 23376},  {10, 46752},  {6, 93504},   {1, 93504},  // x2, x4, x8; below 6 as 6
      {118, 12276}, {130, 12276}, {106, 98208}, {101, 98208}};
  for (const codeCase_t& c : cases) {
    motionTimeModel_t model;
    model.moveTo(3 * xyStep, 0, c.speed);
    EXPECT_EQ(total(model) - startUp, c.ticks + moveOverhead) << c.speed;
  }
}

// The move is timed on the axis with the larger distance.
TEST(motionTimeModel, diagonalMoveIsTimedOnTheLongerAxis) {
  motionTimeModel_t model;
  model.moveTo(3 * xyStep, -7 * xyStep, -200);
  EXPECT_EQ(total(model) - startUp, 7 * 200 + moveOverhead);
  model.moveTo(10 * xyStep, -5 * xyStep, -200);
  EXPECT_EQ(total(model) - startUp, 7 * 200 + 7 * 200 + 2 * moveOverhead);
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisX), 10);
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisY), -5);
}

// On the defaults "XY Move Speed" is 0, so a default-speed move has only its overhead.
TEST(motionTimeModel, defaultSpeedOfTheDefaults) {
  motionTimeModel_t model;
  model.moveTo(500 * xyStep, 0, 0);
  EXPECT_EQ(total(model) - startUp, moveOverhead);
}

TEST(motionTimeModel, moveToWhereItIsCostsNothing) {
  const int32_t speeds[] = {-200, -8191, 0, 1, 18, 106, 118};
  for (int32_t speed : speeds) {
    motionTimeModel_t model;
    model.moveTo(40 * xyStep, 9 * xyStep, -300);
    const uint64_t before = total(model);
    model.moveTo(40 * xyStep, 9 * xyStep, speed);
    // Less than a step away is still the same step.
    model.moveTo(40 * xyStep + xyStep / 2, 9 * xyStep + 1, speed);
    EXPECT_EQ(total(model), before) << speed;
  }
}

// Tool 0 of the defaults stays in place; lowering it goes to DZ-Table-Up -12,851 um:
// Z = (180,000,000 + 12,851,000) / 1250 = 154,280.8, a move of 10,280 steps, beyond
// 3,000,000 / 1250 = 2400 steps, so at "Slow Z Move Speed" 0: the overhead only.
TEST(motionTimeModel, toolDownTwiceCostsOneMove) {
  motionTimeModel_t model;
  model.selectTool(0);
  EXPECT_EQ(total(model), startUp);
  EXPECT_TRUE(model.doesToolStayInPlace());
  model.toolDown();
  EXPECT_EQ(total(model) - startUp, moveOverhead);
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisZ), 154280);
  model.toolDown();
  EXPECT_EQ(total(model) - startUp, moveOverhead);
  // Up: (DZ-Table-Up - DZ-Pen) = -12,851 - 52,685 = -65,536 um:
  // Z = 245,536,000 / 1250 = 196,428.8, a move of 42,148 steps.
  model.toolUp();
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisZ), 196428);
  model.toolUp();
  EXPECT_EQ(total(model) - startUp, 2 * moveOverhead);
  EXPECT_FALSE(model.isToolDown());
}

TEST(motionTimeModel, toolOutsideTheRackOnlyResetsThePenTravel) {
  for (int tool : {12, -1}) {
    motionTimeModel_t model;
    model.selectTool(4);
    model.toolDown();
    model.moveTo(1000 * xyStep, 0, -200);
    // 1000 steps x 21,892 nm / 1000 = 21,892 um.
    EXPECT_EQ(model.getPenTravel(), 21892);
    const uint64_t before = total(model);
    model.selectTool(tool);
    EXPECT_EQ(model.getPenTravel(), 0);
    EXPECT_EQ(model.getCurrentTool(), 4);
    EXPECT_TRUE(model.isToolDown());
    EXPECT_EQ(total(model), before);
  }
}

// A pen refills when its travel passes refill length 205 x 100,000 um. Each move of 90,000
// steps draws 90,000 x 21,892 / 1000 = 1,970,280 um; the eleventh passes 20,500,000.
// The refill: lift to "Z Safe Pos" (10,280 steps back, overhead only), no rack place, 205 s
// of refill, pick-up without rack moves, back to the same point (no move) and down again
// (overhead only).
TEST(motionTimeModel, penRefillsWhenItsTravelPassesTheRefillLength) {
  motionTimeModel_t model;
  model.selectTool(5);
  model.toolDown();
  uint64_t before = total(model);
  for (int i = 1; i <= 10; ++i) model.moveTo((i % 2) * 90000 * xyStep, 0, -200);
  EXPECT_EQ(model.getPenTravel(), 10 * 1970280);
  EXPECT_EQ(total(model) - before, 10 * (90000 * 200 + moveOverhead));
  before = total(model);
  model.moveTo(90000 * xyStep, 0, -200);
  const uint64_t refill = moveOverhead + 205000 * ticksPerMs + moveOverhead;
  EXPECT_EQ(total(model) - before, 90000 * 200 + moveOverhead + refill);
  EXPECT_EQ(model.getPenTravel(), 0);
  EXPECT_EQ(model.getCurrentTool(), 5);
  EXPECT_TRUE(model.isToolDown());
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisX), 90000);
}

// Arc of radius 10 mm from (0, 0), start 0, sweep 90, on the defaults:
//   radius 10,000,000 / 21,892 = 456 steps; mm per X step 0.021892, at least 1 -> 1;
//   a = 100 / 1 = 100; start speed 0 -> S = 1, f0 = 5,000,000; max speed 0 -> fmax 5,000,000;
//   v = sqrt(456 x 100) = 213.54, not above f0: timer 5,000,000 / 213 = 23,474;
//   steps trunc(pi/2 x 456) = 716: 716 x 23,474 = 16,807,384 ticks, + 30 ms = 150,000.
// The centre is (0, 0) - R (cos 0, sin 0) = (-R, 0); the end R (cos 90, sin 90) from it is
// (-R, R): X trunc(-456.79) = -456, Y 456 steps.
TEST(motionTimeModel, arcAtConstantSpeedEndsOnItsCircle) {
  motionTimeModel_t model;
  model.arcMove(10000000, 0.0, 90.0);
  EXPECT_EQ(total(model) - startUp, 16807384u + 150000u);
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisX), -456);
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisY), 456);
  // The way back is a real move of 456 steps: 456 x 200 + 7 ms.
  const uint64_t before = total(model);
  model.moveTo(0, 0, -200);
  EXPECT_EQ(total(model) - before, 456u * 200u + moveOverhead);
}

// Start 90, sweep -180 from (0, 0): centre (0, -R), end (0, -2R): Y trunc(-913.58) = -913.
// Steps trunc(pi x 456) = 1432: 1432 x 23,474 = 33,614,768 ticks, + 150,000.
TEST(motionTimeModel, arcWithNegativeSweep) {
  motionTimeModel_t model;
  model.arcMove(10000000, 90.0, -180.0);
  EXPECT_EQ(total(model) - startUp, 33614768u + 150000u);
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisX), 0);
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisY), -913);
}

TEST(motionTimeModel, fullCircleComesBackToItsStart) {
  motionTimeModel_t model;
  model.moveTo(300 * xyStep, 200 * xyStep, -200);
  model.arcMove(7000000, 30.0, 360.0);
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisX), 300);
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisY), 200);
}

// A degenerate arc: no radius, or a negative one, has no steps, only the 30 ms.
TEST(motionTimeModel, arcWithoutRadiusCostsItsOverheadOnly) {
  for (int32_t radius : {0, -5000000}) {
    motionTimeModel_t model;
    model.arcMove(radius, 10.0, 270.0);
    EXPECT_EQ(total(model) - startUp, 150000u) << radius;
  }
}

// The first layer on the defaults, feed length 0: every axis move of the routine is to where
// the axis already is except the trim tool's (tool 9, kept in place) down and up, overhead
// only at "Slow Z Move Speed" 0; 5000 ms before the first cut; 3500 ms at the end.
TEST(motionTimeModel, firstLayerOnTheDefaults) {
  motionTimeModel_t model;
  model.nextLayer();
  const uint64_t layer = 5000 * ticksPerMs + 2 * moveOverhead + 3500 * ticksPerMs;
  EXPECT_EQ(total(model) - startUp, layer);
  EXPECT_EQ(ticksOf(model.getLayerTime()), layer);
  EXPECT_EQ(model.getLayerCounter(), 0);
  EXPECT_EQ(model.getCurrentTool(), 9);
  EXPECT_EQ(model.getAccessoryState(), motionTimeModel_t::accessoryNone);
}

TEST(motionTimeModel, setModelLengthAddsNoTime) {
  motionTimeModel_t model;
  model.setModelLength(12345);
  EXPECT_EQ(total(model), startUp);
  EXPECT_EQ(model.getFeedLength(), 60000000);
}

// Distances in steps along X and Y; a longer move never costs less at any speed.
TEST(motionTimeModel, longerMoveNeverCostsLess) {
  const int32_t speeds[] = {-150, -151, -200, -4095, -8191, 0,   1,   6,   9,  12,
                            15,   17,   18,   50,    100,   101, 106, 112, 118};
  const int64_t distances[] = {0, 1, 2, 3, 4, 5, 10, 37, 100, 1000, 4355, 4356, 4357, 5000, 30000};
  for (int axis : {motionTimeModel_t::axisX, motionTimeModel_t::axisY}) {
    motionTimeModel_t model;
    for (int32_t speed : speeds) {
      uint64_t previous = 0;
      for (int64_t distance : distances) {
        model.moveTo(0, 0, -150);
        const uint64_t before = total(model);
        if (axis == motionTimeModel_t::axisX)
          model.moveTo(distance * xyStep, 0, speed);
        else
          model.moveTo(0, -distance * xyStep, speed);
        const uint64_t cost = total(model) - before;
        EXPECT_GE(cost, previous) << "speed " << speed << " distance " << distance;
        previous = cost;
      }
    }
  }
}

// A fixed run of every kind of command: the total time never goes back, and the layer time
// only starts again at a new layer.
TEST(motionTimeModel, timeNeverDecreases) {
  motionTimeModel_t model;
  model.setModelLength(5000);
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int32_t>((seed >> 8) % 100000);
  };
  uint64_t previous = total(model);
  uint64_t previousLayer = ticksOf(model.getLayerTime());
  for (int i = 0; i < 3000; ++i) {
    const int32_t r = next();
    bool newLayer = false;
    switch (r % 9) {
      case 0:
        model.nextLayer();
        newLayer = true;
        break;
      case 1:
        model.selectTool(r % 14 - 1);
        break;
      case 2:
        model.toolDown();
        break;
      case 3:
        model.toolUp();
        break;
      case 4:
        model.arcMove(r * 100, r % 360, r % 720 - 360);
        break;
      case 5:
        model.addMilliseconds(r % 50 - 10);
        break;
      default:
        model.moveTo(next() * 1000, next() * 1000, r % 140 - 20);
        break;
    }
    const uint64_t now = total(model);
    ASSERT_GE(now, previous) << i;
    const uint64_t layerNow = ticksOf(model.getLayerTime());
    if (!newLayer) {
      ASSERT_GE(layerNow, previousLayer) << i;
    }
    previous = now;
    previousLayer = layerNow;
  }
}

}  // namespace
