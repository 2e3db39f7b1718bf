/*
 * Checks that messages posted through qtMessageTarget_t are queued and handed, by way of its
 * message map, to handlers on the window's thread. Posting does not call the handler: the tests
 * post first, then run the event loop and look at what arrived. They also cover timers, the loss
 * of the window, and how a message finds its handler.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QWidget>
#include <memory>
#include <thread>
#include <vector>

#include "qtMessageTarget.h"

namespace {

using qvplatform::WM_APP;
using qvplatform::WM_TIMER;

// Runs the event loop until the condition holds or five seconds pass.
bool processUntil(const std::function<bool()>& condition) {
  QDeadlineTimer deadline(5000);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

TEST(qtMessageTarget, postsFromAnotherThreadArriveInOrderOnTheWindowThread) {
  QWidget window;
  qtMessageTarget_t target(&window);
  std::vector<uintptr_t> received;
  bool onWindowThread = true;
  target.messages().bind(WM_APP + 1, [&](uintptr_t wParam, intptr_t lParam) {
    onWindowThread = onWindowThread && QThread::currentThread() == window.thread();
    received.push_back(wParam);
    EXPECT_EQ(lParam, -static_cast<intptr_t>(wParam));
  });
  constexpr uintptr_t count = 2000;
  qvplatform::messageTarget_t& poster = target;
  // Posts (0, 0), (1, -1), (2, -2) and so on, so the handler can tell that the two values it gets
  // belong together.
  std::thread sender([&poster] {
    for (uintptr_t i = 0; i < count; ++i)
      ASSERT_TRUE(poster.post(WM_APP + 1, i, -static_cast<intptr_t>(i)));
  });
  // This thread runs no events until the sender has ended, so all 2000 messages are waiting before
  // the first is handled.
  sender.join();
  ASSERT_TRUE(processUntil([&] { return received.size() == count; }));
  for (uintptr_t i = 0; i < count; ++i) ASSERT_EQ(received[i], i);
  EXPECT_TRUE(onWindowThread);
}

TEST(qtMessageTarget, afterTheWindowIsGoneItIsNotAliveAndPostsFail) {
  auto window = std::make_unique<QWidget>();
  // The target outlives its window in this test, so it has to notice the loss itself and refuse
  // further posts and timers.
  qtMessageTarget_t target(window.get());
  int handled = 0;
  target.messages().bind(WM_APP, [&](uintptr_t, intptr_t) { ++handled; });
  EXPECT_TRUE(target.isAlive());
  ASSERT_TRUE(target.post(WM_APP, 0, 0));
  window.reset();
  EXPECT_FALSE(target.isAlive());
  EXPECT_FALSE(target.post(WM_APP, 0, 0));
  EXPECT_FALSE(target.setTimer(1, 10));
  QApplication::processEvents();
  // Posted while the window lived, but it went before the message came.
  EXPECT_EQ(handled, 0);
}

TEST(qtMessageTarget, timerFiresWithItsIdUntilKilled) {
  QWidget window;
  qtMessageTarget_t target(&window);
  std::vector<uintptr_t> ticks;
  target.messages().bind(WM_TIMER, [&](uintptr_t id, intptr_t) {
    ticks.push_back(id);
    if (ticks.size() == 3) target.killTimer(id);
  });
  ASSERT_TRUE(target.setTimer(2, 5));
  ASSERT_TRUE(processUntil([&] { return ticks.size() == 3; }));
  EXPECT_EQ(ticks, (std::vector<uintptr_t>{2, 2, 2}));
  // The handler killed this timer on its third tick, so there is nothing left to kill.
  EXPECT_FALSE(target.killTimer(2));
  // Killed: no fourth tick even with time to spare.
  QDeadlineTimer quiet(100);
  while (!quiet.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(ticks.size(), 3u);
}

TEST(qtMessageTarget, deviceNotificationsGoByTheCodeInTheLow16Bits) {
  QWidget window;
  qtMessageTarget_t target(&window);
  constexpr uint32_t notification = qvplatform::WM_USER + 222;
  std::vector<std::pair<int, intptr_t>> calls;
  target.messages().bindCode(notification, 111, [&](uintptr_t, intptr_t l) { calls.push_back({111, l}); });
  // The low 16 bits of wParam choose the handler, and the whole value is passed on: 105 | (15 <<
  // 16) is 0x000F0069, so 0x0069 = 105 picks this one and bits 16 to 23 give 15.
  target.messages().bindCode(notification, 105, [&](uintptr_t w, intptr_t) {
    calls.push_back({105, static_cast<intptr_t>((w >> 16) & 0xFF)});
  });
  // Bound to the message without a code, so it takes the codes that have no handler of their own;
  // -1 marks its calls.
  target.messages().bind(notification, [&](uintptr_t w, intptr_t) {
    calls.push_back({-1, static_cast<intptr_t>(w)});
  });
  target.post(notification, 111, 77);
  target.post(notification, 105 | (15u << 16), 0);  // an answer with its command code
  target.post(notification, 1, 0);                  // no handler of its own
  ASSERT_TRUE(processUntil([&] { return calls.size() == 3; }));
  EXPECT_EQ(calls[0], (std::pair<int, intptr_t>{111, 77}));
  EXPECT_EQ(calls[1], (std::pair<int, intptr_t>{105, 15}));
  EXPECT_EQ(calls[2], (std::pair<int, intptr_t>{-1, 1}));
}

TEST(messageMap, unboundMessagesGoToTheDefaultHandlerOrAreNotTaken) {
  messageMap_t map;
  // dispatch tells whether a handler took the message; an empty map takes none.
  EXPECT_FALSE(map.dispatch({WM_APP, 0, 0}));
  int fallbacks = 0;
  map.bindDefault([&](uintptr_t, intptr_t) { ++fallbacks; });
  EXPECT_TRUE(map.dispatch({WM_APP, 0, 0}));
  EXPECT_EQ(fallbacks, 1);
}

}  // namespace
