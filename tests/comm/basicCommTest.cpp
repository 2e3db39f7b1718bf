/*
 * Drives the device loop of basicComm_t through a small subclass and checks its periodic work,
 * thread stop, owner messages, reset and handling of exceptions. Timing and failure tests run the
 * loop on the test's own thread with a fake clock, so their results are exact; the stop test
 * starts a real thread. Notifications go to the callback first and then, if it returns true, as
 * message 1246 to the owner's queue, where peek() takes them out.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "basicComm.h"

namespace {

using qvplatform::messageQueue_t;
using qvplatform::windowMessage_t;

// A device whose passes advance a fake clock by 1 ms each and end after a given count, or
// that waits for its stop event.
class loopDevice_t : public basicComm_t {
 public:
  // The clock is held by reference and must outlive the device, so each test declares it first.
  // The lambda captures the parameter, as the member of that name is not yet set when the base is
  // constructed.
  loopDevice_t(qvplatform::messageTarget_t* owner, uint32_t interval, uint32_t& clock)
      : basicComm_t(owner, interval, qvplatform::sharedCriticalSection_t(),
                    [&clock] { return clock; }),
        clock(clock) {}
  // Ends the thread while the overrides and members it uses still exist; the base destructor would
  // be too late.
  ~loopDevice_t() override { stopThread(); }

  bool step() override {
    // A set stop event makes wait() true and the step false, which ends the loop.
    if (waitForStop) return !stopEvent.wait(qvplatform::INFINITE);
    // Throws before the clock and passesLeft change, so a failing pass uses up neither.
    if (throwingPasses > 0 && throwingPasses--) throw std::runtime_error("pass failed");
    ++clock;
    return --passesLeft > 0;
  }
  bool start() override {
    startThread();
    return true;
  }
  void onStart() override { ++starts; }
  void onStop() override { ++stops; }
  void onThreadException(const std::wstring& text) override { exceptions.push_back(text); }
  void onPeriodic() override { periodicTimes.push_back(now()); }

  void runOnThisThread() {
    // run() is entered without startThread(), so the flag is raised by hand.
    runFlag = true;
    run();
  }
  bool stopEventIsSet() { return stopEvent.isSet(); }
  size_t queued() const { return queue.size(); }
  void queueRaw(uint8_t b) {
    messageBuffer_t message(64);
    message.appendByte(b);
    queue.add(message);
  }

  uint32_t& clock;
  bool waitForStop = false;
  // Counted down before the test: 2 gives one pass that goes on and one that ends the loop.
  int passesLeft = 0;
  // These records have no lock; the tests read them after run() has returned or stopThread() has
  // ended the thread.
  int starts = 0;
  int stops = 0;
  int throwingPasses = 0;
  std::vector<std::wstring> exceptions;
  std::vector<uint32_t> periodicTimes;
};

TEST(BasicComm, PeriodicWorkRunsWhenItsIntervalHasPassed) {
  struct loopCase_t {
    uint32_t interval;
    int passes;
    std::vector<uint32_t> expected;
  };
  const loopCase_t cases[] = {
      {0, 5, {1, 2, 3, 4}},  // every pass that does not end the loop
      {3, 10, {3, 6, 9}},
      {20, 10, {}},
  };
  for (const loopCase_t& c : cases) {
    SCOPED_TRACE(c.interval);
    uint32_t clock = 0;
    loopDevice_t device(nullptr, c.interval, clock);
    device.passesLeft = c.passes;
    device.runOnThisThread();
    EXPECT_EQ(device.starts, 1);
    EXPECT_EQ(device.periodicTimes, c.expected);
    EXPECT_FALSE(device.isRunning());
  }
}

TEST(BasicComm, PeriodicTicksSurviveTheClockWrapping) {
  uint32_t clock = 0xFFFFFFFEu;
  loopDevice_t device(nullptr, 3, clock);
  device.passesLeft = 6;
  device.runOnThisThread();
  // From 0xFFFFFFFE the passes give 0xFFFFFFFF, 0 and 1, where the unsigned difference is 3. The
  // next tick would fall at 4, but that is the sixth pass, which ends the loop.
  EXPECT_EQ(device.periodicTimes, std::vector<uint32_t>{1});
}

TEST(BasicComm, StopThreadEndsTheDeviceThreadAndClearsTheStopEvent) {
  uint32_t clock = 0;
  loopDevice_t device(nullptr, 100, clock);
  device.waitForStop = true;
  ASSERT_TRUE(device.start());
  EXPECT_TRUE(device.isRunning());
  device.stopThread();
  EXPECT_FALSE(device.isRunning());
  EXPECT_EQ(device.starts, 1);
  EXPECT_NE(device.getThreadId(), 0u);
  EXPECT_NE(device.getThreadId(), qvplatform::currentThreadId());
  // An event left set would end the next run at its first wait.
  EXPECT_FALSE(device.stopEventIsSet());
}

TEST(BasicComm, StopThreadOnADeviceNotRunningReturnsAtOnce) {
  uint32_t clock = 0;
  loopDevice_t device(nullptr, 100, clock);
  device.stopThread();
  EXPECT_FALSE(device.stopEventIsSet());
  EXPECT_FALSE(device.isRunning());
  EXPECT_EQ(device.starts, 0);
}

TEST(BasicComm, EachConnectionChangePostsCodeOneToTheOwner) {
  messageQueue_t owner;
  uint32_t clock = 0;
  loopDevice_t device(&owner, 100, clock);
  windowMessage_t message;

  device.setConnectionState(0);
  EXPECT_FALSE(owner.peek(message));

  device.setConnectionState(1);
  ASSERT_TRUE(owner.peek(message));
  EXPECT_EQ(message.message, 1246u);
  EXPECT_EQ(message.wParam, 1u);
  EXPECT_EQ(message.lParam, reinterpret_cast<intptr_t>(&device));
  EXPECT_TRUE(device.isConnected());

  device.setConnectionState(1);
  EXPECT_FALSE(owner.peek(message));
  device.setConnectionState(0);
  ASSERT_TRUE(owner.peek(message));
  // A disconnect posts 1 as well, so the owner has to ask isConnected() which way the state
  // changed.
  EXPECT_EQ(message.wParam, 1u);
  EXPECT_FALSE(device.isConnected());
}

TEST(BasicComm, CallbackSeesCodesFirstAndMayKeepThemFromTheOwner) {
  messageQueue_t owner;
  uint32_t clock = 0;
  loopDevice_t device(&owner, 100, clock);
  std::vector<uint32_t> seen;
  // Captured by reference, so changing it later alters the answer of the callback already
  // installed.
  bool pass = false;
  device.setNotifyCallback([&](uint32_t code, basicComm_t* from) {
    EXPECT_EQ(from, &device);
    seen.push_back(code);
    return pass;
  });
  windowMessage_t message;

  device.notify(108);
  EXPECT_FALSE(owner.peek(message));
  pass = true;
  device.notify(109);
  device.notify(102 | 5u << 16);
  ASSERT_TRUE(owner.peek(message));
  EXPECT_EQ(message.wParam, 109u);
  ASSERT_TRUE(owner.peek(message));
  EXPECT_EQ(message.wParam, 102u | 5u << 16);
  EXPECT_EQ(seen, (std::vector<uint32_t>{108, 109, 102 | 5u << 16}));
}

TEST(BasicComm, NothingIsPostedWithoutAnOwnerOrToAClosedOne) {
  messageQueue_t owner;
  uint32_t clock = 0;
  loopDevice_t device(nullptr, 100, clock);
  int calls = 0;
  device.setNotifyCallback([&](uint32_t, basicComm_t*) { return ++calls > 0; });
  device.notify(111);
  EXPECT_EQ(calls, 1);

  device.setOwnerWindow(&owner);
  owner.close();
  device.notify(111);
  EXPECT_EQ(calls, 2);
  windowMessage_t message;
  EXPECT_FALSE(owner.peek(message));
}

TEST(BasicComm, ResetDisconnectsSilentlyAndEmptiesTheQueue) {
  messageQueue_t owner;
  uint32_t clock = 0;
  loopDevice_t device(&owner, 100, clock);
  device.setConnectionState(1);
  windowMessage_t message;
  // Takes out the connect message, so that the last check sees just what reset() posts.
  ASSERT_TRUE(owner.peek(message));
  device.queueRaw(1);
  device.queueRaw(12);
  device.reset();
  EXPECT_FALSE(device.isConnected());
  EXPECT_EQ(device.queued(), 0u);
  EXPECT_FALSE(owner.peek(message));
}

TEST(BasicComm, AnExceptionNeverLeavesTheDeviceThread) {
  uint32_t clock = 0;
  // A few failing passes are reported and the thread goes on to its end.
  loopDevice_t recovering(nullptr, 1000, clock);
  recovering.throwingPasses = 3;
  recovering.passesLeft = 2;
  recovering.runOnThisThread();
  EXPECT_EQ(recovering.exceptions, std::vector<std::wstring>(3, L"pass failed"));
  EXPECT_EQ(recovering.passesLeft, 0);
  // A loop that ends because step() returned false does not call onStop(); giving up after
  // repeated failures does.
  EXPECT_EQ(recovering.stops, 0);
  EXPECT_FALSE(recovering.isRunning());
  // Passes that keep failing end the device in order: it is stopped, not left half-run.
  loopDevice_t failing(nullptr, 1000, clock);
  failing.throwingPasses = 1000;
  failing.passesLeft = 2;
  failing.runOnThisThread();
  EXPECT_EQ(failing.exceptions.size(), static_cast<size_t>(basicComm_t::maxFailedPasses));
  EXPECT_EQ(failing.stops, 1);
  EXPECT_FALSE(failing.isRunning());
}

}  // namespace
