/*
 * Checks how a queue hands posted messages, timers and a quit request to the loop that drains it.
 * Some tests move time by hand through fakeClock, whose function the queue calls for the time; the
 * others use the queue's default clock, two of them to wait for real. Posted messages come out
 * ahead of due timers and ahead of the quit request, which shows as a false result from get.
 */
#include <gtest/gtest.h>

#include <thread>

#include "handles.h"
#include "messageTarget.h"

using namespace qvplatform;

namespace {

struct fakeClock {
  uint64_t now = 1000;
  // The returned function holds a pointer to this clock, so the clock must outlive the queue built
  // from it. The tests declare the clock first for that reason.
  messageQueue_t::clock_t function() {
    return [this] { return now; };
  }
};

bool same(const windowMessage_t& m, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return m.message == message && m.wParam == wParam && m.lParam == lParam;
}

}  // namespace

TEST(MessageQueue, PostedMessagesComeOutInOrderThenTheQuitRequest) {
  messageQueue_t queue;
  int device = 0;
  ASSERT_TRUE(queue.post(WM_USER + 222, 111, reinterpret_cast<intptr_t>(&device)));
  ASSERT_TRUE(queue.post(WM_APP, 2, -3));
  queue.postQuit(7);
  ASSERT_TRUE(queue.post(WM_USER, 4, 5));  // posted after the request, still taken before it

  windowMessage_t m;
  ASSERT_TRUE(queue.get(m));
  EXPECT_TRUE(same(m, 1246, 111, reinterpret_cast<intptr_t>(&device)));
  ASSERT_TRUE(queue.get(m));
  EXPECT_TRUE(same(m, WM_APP, 2, -3));
  ASSERT_TRUE(queue.get(m));
  EXPECT_TRUE(same(m, WM_USER, 4, 5));
  EXPECT_FALSE(queue.get(m));
  EXPECT_TRUE(same(m, WM_QUIT, 7, 0));
  // The quit request is handed out once; after it the queue is empty.
  EXPECT_FALSE(queue.peek(m));
}

TEST(MessageQueue, TimerFiresWhenDueOncePerLateTurnAndAfterPostedMessages) {
  fakeClock clock;
  messageQueue_t queue(clock.function());
  windowMessage_t m;
  ASSERT_TRUE(queue.setTimer(22, 2000));
  // The timer was set at 1000 and is due at 3000, so at 2999 it must stay silent.
  clock.now += 1999;
  EXPECT_FALSE(queue.peek(m));
  clock.now += 1;
  queue.post(WM_USER, 0, 0);
  ASSERT_TRUE(queue.peek(m));
  EXPECT_EQ(m.message, WM_USER);
  ASSERT_TRUE(queue.peek(m));
  EXPECT_TRUE(same(m, WM_TIMER, 22, 0));
  EXPECT_FALSE(queue.peek(m));

  // The clock goes from 3000 to 10000 and passes the due times 5000, 7000 and 9000.
  clock.now += 7000;  // three intervals late: one timer message, then the next 2 s on
  ASSERT_TRUE(queue.peek(m));
  EXPECT_TRUE(same(m, WM_TIMER, 22, 0));
  EXPECT_FALSE(queue.peek(m));
  clock.now += 2000;
  EXPECT_TRUE(queue.peek(m));
}

TEST(MessageQueue, EarliestTimerFirstAndKilledTimersStop) {
  fakeClock clock;
  messageQueue_t queue(clock.function());
  windowMessage_t m;
  queue.setTimer(1, 300);
  queue.setTimer(2, 100);
  // At 1500 both timers are late. Timer 2 was due at 1100 and timer 1 at 1300, so 2 comes first
  // although it was set second.
  clock.now += 500;
  ASSERT_TRUE(queue.peek(m));
  EXPECT_EQ(m.wParam, 2u);
  ASSERT_TRUE(queue.peek(m));
  EXPECT_EQ(m.wParam, 1u);
  EXPECT_TRUE(queue.killTimer(1));
  EXPECT_FALSE(queue.killTimer(1));
  clock.now += 1000;
  ASSERT_TRUE(queue.peek(m));
  EXPECT_EQ(m.wParam, 2u);
  EXPECT_FALSE(queue.peek(m));
}

TEST(MessageQueue, SettingATimerAgainRestartsIt) {
  fakeClock clock;
  messageQueue_t queue(clock.function());
  windowMessage_t m;
  queue.setTimer(5, 100);
  clock.now += 90;
  // Setting it again at 1090 moves the due time from 1100 to 1190, so 1180 is too early and 1190
  // fires.
  queue.setTimer(5, 100);
  clock.now += 90;
  EXPECT_FALSE(queue.peek(m));
  clock.now += 10;
  EXPECT_TRUE(queue.peek(m));
}

TEST(MessageQueue, ClosedTargetRefusesPostsAndDropsWhatItHeld) {
  messageQueue_t queue;
  queue.post(WM_USER, 1, 1);
  queue.setTimer(1, 0);
  EXPECT_TRUE(queue.isAlive());
  queue.close();
  EXPECT_FALSE(queue.isAlive());
  EXPECT_FALSE(queue.post(WM_USER, 2, 2));
  EXPECT_FALSE(queue.setTimer(3, 10));
  windowMessage_t m;
  EXPECT_FALSE(queue.peek(m));
  // A closed queue must make get return false rather than block, even with a quit request posted
  // afterwards.
  queue.postQuit(0);
  EXPECT_FALSE(queue.get(m));
}

TEST(MessageQueue, WaitEndsWithAMessageFromAnotherThreadOrTimesOut) {
  messageQueue_t queue;
  windowMessage_t m;
  EXPECT_FALSE(queue.waitFor(m, 0));
  EXPECT_FALSE(queue.waitFor(m, 20));
  event_t waiting;
  std::thread poster([&] {
    waiting.wait(INFINITE);
    queue.post(WM_USER + 222, 1, 2);
  });
  // Releases the poster just before the wait. Either side may run first, since a message posted
  // early stays in the queue.
  waiting.set();
  ASSERT_TRUE(queue.waitFor(m, INFINITE));
  EXPECT_TRUE(same(m, WM_USER + 222, 1, 2));
  poster.join();
}

TEST(MessageQueue, WaitingLoopReceivesARealTimer) {
  messageQueue_t queue;
  queue.setTimer(9, 1);
  windowMessage_t m;
  ASSERT_TRUE(queue.waitFor(m, INFINITE));
  EXPECT_TRUE(same(m, WM_TIMER, 9, 0));
}

TEST(MessageQueue, UsableThroughItsInterface) {
  messageQueue_t queue;
  messageTarget_t& target = queue;
  EXPECT_TRUE(target.isAlive());
  EXPECT_TRUE(target.post(1246, 143, 0));
  windowMessage_t m;
  ASSERT_TRUE(queue.peek(m));
  EXPECT_EQ(m.wParam, 143u);
}
