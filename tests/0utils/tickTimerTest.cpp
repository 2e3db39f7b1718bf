/*
 * Checks the timer against a tick count that the tests move by hand, so no test has to sleep and
 * the intervals are exact.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "tickTimer.h"

namespace {

uint32_t g_fakeTicks = 0;
// A timer built with this function reads the global, so a test sets g_fakeTicks before the call
// that should see the new time.
uint32_t fakeTicks() { return g_fakeTicks; }

}  // namespace

TEST(TickTimer, StoppedTimerKeepsItsInterval) {
  g_fakeTicks = 1000;
  tickTimer_t timer(fakeTicks);
  EXPECT_EQ(timer.elapsedMs(), 0u);
  timer.start();
  g_fakeTicks = 1100;
  EXPECT_EQ(timer.elapsedMs(), 100u) << "running: up to now";
  g_fakeTicks = 1250;
  timer.stop();
  EXPECT_EQ(timer.elapsedText(), L"250 ms.");
  g_fakeTicks = 9000;
  timer.stop();  // a second stop changes nothing
  EXPECT_EQ(timer.elapsedMs(), 250u);
  timer.start();
  EXPECT_EQ(timer.elapsedMs(), 0u);
}

TEST(TickTimer, TickCountWrapsAround) {
  g_fakeTicks = 0xFFFFFF00u;
  tickTimer_t timer(fakeTicks);
  timer.start();
  g_fakeTicks = 0x100u;
  timer.stop();
  // Unsigned subtraction carries over the wrap: 0x100 ticks up to zero and 0x100 after it make
  // 0x200.
  EXPECT_EQ(timer.elapsedMs(), 0x200u);
}

TEST(TickTimer, NeverStartedTimerShowsZero) {
  tickTimer_t timer;
  // Stopping without a start must not count from some earlier tick.
  timer.stop();
  EXPECT_EQ(timer.elapsedText(), L"0 ms.");
}
