#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "quadSegm.h"
#include "toolPathTimer.h"

namespace {

uint64_t ticksOf(const motionTimeModel_t& model) {
  const motionTime_t t = model.getTotalTime();
  return uint64_t{t.seconds} * motionTimeModel_t::ticksPerSecond + t.ticks;
}

twoDsegm_t line(double ax, double ay, double bx, double by) { return twoDsegm_t::makeLine({ax, ay}, {bx, by}); }

twoDsegm_t circleArc(const vec2d_t& centre, double radius, double begin, double sweep) {
  return twoDsegm_t(std::make_unique<quadSegmBody_t>(centre, radius, degreeAngle_t(begin), sweep));
}

// The default machine with pen 4 lifted 2 mm off the paper, so that lifting and lowering it
// take time.
motionSettings_t penMachine() {
  motionSettings_t settings = motionSettings_t::defaults();
  settings.tools[4].setDzPen(2000);
  settings.tools[4].setDzTableUp(12000);
  return settings;
}

// The ticks a path takes after a first line from (10, 10) to (20, 10) with pen 4.
uint64_t ticksAfterFirstLine(const std::vector<twoDsegm_t>& more) {
  motionTimeModel_t model(penMachine());
  toolPathTimer_t timer(model);
  timer.addLayer({{4, {line(10, 10, 20, 10)}}});
  const uint64_t before = ticksOf(model);
  timer.addPath(more);
  return ticksOf(model) - before;
}

TEST(ToolPathTimer, FirstSegmentLowersTheToolAndEndsAtItsEnd) {
  motionTimeModel_t model;
  toolPathTimer_t timer(model);
  timer.addLayer({{4, {line(10, 10, 20, 10.5)}}});
  EXPECT_TRUE(model.isToolDown());
  EXPECT_EQ(model.getCurrentTool(), 4);
  // 20 mm is 2000 units of 0.01 mm, 20,000,000 nm, whatever the step size rounds it to.
  EXPECT_NEAR(model.getAxisPosition(motionTimeModel_t::axisX), 20000000, 100000);
  EXPECT_NEAR(model.getAxisPosition(motionTimeModel_t::axisY), 10500000, 100000);
  EXPECT_EQ(timer.lastPoint().x, 2000);
  EXPECT_EQ(timer.lastPoint().y, 1050);
}

TEST(ToolPathTimer, AStartWithinFiveHundredthsOfAMillimetreIsNoJump) {
  // From (20, 10) on to (30, 10): straight on, 0.04 mm off (4 units, 16 < 25) and 0.07 mm
  // off (49 > 25), which lifts and lowers the tool. (20.06 mm truncates to 2005 units.)
  const uint64_t straight = ticksAfterFirstLine({line(20, 10, 30, 10)});
  const uint64_t near = ticksAfterFirstLine({line(20.04, 10, 30, 10)});
  const uint64_t jump = ticksAfterFirstLine({line(20.07, 10, 30, 10)});
  EXPECT_EQ(near, straight);
  EXPECT_GT(jump, straight);
}

TEST(ToolPathTimer, ALongerPathNeverCostsLess) {
  uint64_t previous = 0;
  for (double length : {0.0, 1.0, 5.0, 20.0, 80.0}) {
    const uint64_t t = ticksAfterFirstLine({line(20, 10, 20 + length, 10)});
    EXPECT_GE(t, previous) << length;
    previous = t;
  }
  EXPECT_GT(previous, 0u);
}

TEST(ToolPathTimer, CircleArcsGoToTheModelAsArcsAndEndWhereTheyEnd) {
  // A circle of radius 10 about (30, 10) starting at angle 180: its start is (20, 10), where
  // the first line ended, so no jump; half a turn ends at (40, 10).
  const uint64_t half = ticksAfterFirstLine({circleArc({30, 10}, 10, 180, 180)});
  const uint64_t whole = ticksAfterFirstLine({circleArc({30, 10}, 10, 180, 360)});
  EXPECT_GT(half, 0u);
  EXPECT_GT(whole, half);

  motionTimeModel_t model;
  toolPathTimer_t timer(model);
  timer.addLayer({{4, {line(10, 10, 20, 10), circleArc({30, 10}, 10, 180, 180)}}});
  EXPECT_NEAR(model.getAxisPosition(motionTimeModel_t::axisX), 40000000, 100000);
  EXPECT_NEAR(model.getAxisPosition(motionTimeModel_t::axisY), 10000000, 100000);
  EXPECT_EQ(timer.lastPoint().x, 4000);
}

TEST(ToolPathTimer, EllipticArcsAreWalkedThroughTheirPoints) {
  motionTimeModel_t model;
  toolPathTimer_t timer(model);
  const twoDsegm_t ellipse(std::make_unique<quadSegmBody_t>(vec2d_t{30, 10}, vec2d_t{10, 0}, 0.5, degreeAngle_t(0), 90));
  timer.addLayer({{4, {ellipse}}});
  // From (40, 10) a quarter round to (30, 15).
  EXPECT_NEAR(model.getAxisPosition(motionTimeModel_t::axisX), 30000000, 100000);
  EXPECT_NEAR(model.getAxisPosition(motionTimeModel_t::axisY), 15000000, 100000);
}

TEST(ToolPathTimer, EmptyToolListsSelectNothingAndAToolChangeLowersTheNewTool) {
  motionTimeModel_t model;
  toolPathTimer_t timer(model);
  timer.addLayer({{4, {line(10, 10, 20, 10)}}, {6, {}}});
  EXPECT_EQ(model.getCurrentTool(), 4);
  // The second tool starts where the first ended: it still has to come down.
  timer.addLayer({{4, {line(10, 10, 20, 10)}}, {0, {line(20, 10, 20, 30)}}});
  EXPECT_EQ(model.getCurrentTool(), 0);
  EXPECT_TRUE(model.isToolDown());
}

}  // namespace
