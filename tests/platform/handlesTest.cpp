/*
 * Checks events, waits on several events, thread handles and handles with a close function against
 * the Windows rules they follow, on a system with POSIX descriptors. The thread tests use events
 * to hold a thread at a known point, so their order does not depend on sleeping. heldThread is the
 * shared body for this: a test waits for its started event, looks at the handle, then sets release
 * to let the routine end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

#include "handles.h"

using namespace qvplatform;

TEST(Event, ManualResetStaysSetUntilReset) {
  event_t event(true, false);
  EXPECT_NE(event.getHandle(), 0);
  EXPECT_FALSE(event.isSet());
  EXPECT_FALSE(event.wait(0));
  event.set();
  EXPECT_TRUE(event.isSet());
  EXPECT_TRUE(event.wait(0));
  // Returns only because the waits before it left the event set; had one of them taken the signal,
  // this would block for ever.
  EXPECT_TRUE(event.wait(INFINITE));
  event.reset();
  EXPECT_FALSE(event.isSet());
}

TEST(Event, AutoResetIsTakenByOneWait) {
  event_t event(false, true);
  EXPECT_TRUE(event.wait(0));
  EXPECT_FALSE(event.wait(0));
  event.set();
  // On an auto reset event isSet takes the signal just as a wait does, so asking twice gives true
  // and then false.
  EXPECT_TRUE(event.isSet());
  EXPECT_FALSE(event.isSet());
}

TEST(Event, StartsSignalledWhenAsked) {
  event_t event(true, true);
  EXPECT_TRUE(event.isSet());
}

TEST(Event, WaitTimesOutWhenNobodySetsIt) {
  event_t event;
  EXPECT_FALSE(event.wait(20));
}

TEST(Event, WaitEndsWhenAnotherThreadSetsIt) {
  event_t event;
  // The set may come before the wait or during it; the event keeps the signal, so the wait ends
  // either way.
  std::thread setter([&] { event.set(); });
  EXPECT_TRUE(event.wait(INFINITE));
  setter.join();
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
  event_t event(false, false);
  std::atomic<int> released{0};
  event_t done;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      // Each waiter counts itself before it sets done, so the count is up to date once the main
      // thread wakes.
      event.wait(INFINITE);
      ++released;
      done.set();
    });
  for (int i = 1; i <= 3; ++i) {
    event.set();
    ASSERT_TRUE(done.wait(INFINITE));
    // Without this reset the next round's wait on done would pass at once, before another waiter
    // had been released.
    done.reset();
    // The set was taken by the waiter it released.
    EXPECT_FALSE(event.isSet());
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released, 3);
}

TEST(Event, NamedEventIsSharedAndReportsThatItExisted) {
  // Starts as the opposite of the expected answer, so the check shows that the constructor wrote
  // it.
  bool existed = true;
  event_t first(true, false, L"QV900 Status", &existed);
  EXPECT_FALSE(existed);
  event_t second(true, false, L"QV900 Status", &existed);
  EXPECT_TRUE(existed);
  second.set();
  EXPECT_TRUE(first.isSet());

  // existed still holds true from the second event, so a false here must have been written by this
  // constructor.
  event_t unnamed(true, false, L"", &existed);
  EXPECT_FALSE(existed);
}

TEST(Event, NameIsFreeAgainWhenItsLastEventIsGone) {
  bool existed = true;
  {
    event_t once(true, true, L"Ab\u00e9\u4e2d", &existed);
    EXPECT_FALSE(existed);
  }
  // The earlier event of this name was created set and this one is created unset, so finding it
  // unset shows a new event and not the old state.
  event_t again(true, false, L"Ab\u00e9\u4e2d", &existed);
  EXPECT_FALSE(existed);
  EXPECT_FALSE(again.isSet());
}

TEST(WaitForMultipleEvents, ReportsWhichEventEndedTheWait) {
  event_t first, second;
  event_t* events[] = {&first, &second};
  second.set();
  EXPECT_EQ(waitForMultipleEvents(2, events, false, INFINITE), WAIT_OBJECT_0 + 1);
  // A default event is manual reset, so second is still set after the wait above. With both set,
  // the answer is index 0, not 1.
  first.set();
  EXPECT_EQ(waitForMultipleEvents(2, events, false, 0), WAIT_OBJECT_0);  // lowest index wins
}

TEST(WaitForMultipleEvents, TimesOutWhenNoneIsSet) {
  event_t first, second;
  event_t* events[] = {&first, &second};
  EXPECT_EQ(waitForMultipleEvents(2, events, false, 0), WAIT_TIMEOUT);
  EXPECT_EQ(waitForMultipleEvents(2, events, false, 20), WAIT_TIMEOUT);
}

TEST(WaitForMultipleEvents, WaitForAllNeedsEveryEvent) {
  event_t first, second(false, false);
  event_t* events[] = {&first, &second};
  first.set();
  // The failed wait must leave first set, or the wait for both after second.set() could not
  // succeed.
  EXPECT_EQ(waitForMultipleEvents(2, events, true, 0), WAIT_TIMEOUT);
  second.set();
  EXPECT_EQ(waitForMultipleEvents(2, events, true, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(first.isSet());    // manual reset: still set
  EXPECT_FALSE(second.isSet());  // auto reset: taken by the wait
}

TEST(WaitForMultipleEvents, TakesOnlyTheAutoResetEventThatEndedTheWait) {
  event_t first(false, true), second(false, true);
  event_t* events[] = {&first, &second};
  // Both events start set. The first wait takes only index 0, the second finds index 1 still set
  // and takes it, and the third finds neither.
  EXPECT_EQ(waitForMultipleEvents(2, events, false, 0), WAIT_OBJECT_0);
  EXPECT_EQ(waitForMultipleEvents(2, events, false, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(waitForMultipleEvents(2, events, false, 0), WAIT_TIMEOUT);
}

TEST(WaitForMultipleEvents, WakesWhenAnotherThreadSetsOneOfThem) {
  event_t wake, stop;
  event_t* events[] = {&wake, &stop};
  std::thread setter([&] { stop.set(); });
  EXPECT_EQ(waitForMultipleEvents(2, events, false, INFINITE), WAIT_OBJECT_0 + 1);
  setter.join();
}

TEST(WaitForMultipleEvents, FailsOnBadArguments) {
  event_t one;
  event_t* events[] = {&one, &one};
  event_t* withGap[] = {&one, nullptr};
  // The event is never set and the timeout is 0, so accepted arguments would give WAIT_TIMEOUT.
  // The calls try a count of 0, a null entry, the same event twice in a wait for all, and one
  // event more than MAXIMUM_WAIT_OBJECTS.
  EXPECT_EQ(waitForMultipleEvents(0, events, false, 0), WAIT_FAILED);
  EXPECT_EQ(waitForMultipleEvents(2, withGap, false, 0), WAIT_FAILED);
  EXPECT_EQ(waitForMultipleEvents(2, events, true, 0), WAIT_FAILED);
  std::vector<event_t*> tooMany(MAXIMUM_WAIT_OBJECTS + 1, &one);
  EXPECT_EQ(waitForMultipleEvents(MAXIMUM_WAIT_OBJECTS + 1, tooMany.data(), false, 0), WAIT_FAILED);
}

namespace {

// A thread body that runs until its release event is set, then records that it ended.
struct heldThread {
  event_t release;
  event_t started;
  // Lets a test wait for the routine's end when the thread handle has already been given up.
  event_t ended;
  std::atomic<bool> finished{false};
  std::atomic<uint32_t> idSeen{0};

  // The order matters to the tests: idSeen is stored before started is set, and finished before
  // ended, so whoever wakes on an event can read the value that belongs to it. The object must
  // outlive the thread, which uses it through a plain pointer.
  static uint32_t body(void* p) {
    auto* self = static_cast<heldThread*>(p);
    self->idSeen = currentThreadId();
    self->started.set();
    self->release.wait(INFINITE);
    self->finished = true;
    self->ended.set();
    return 0;
  }
};

uint32_t doNothing(void*) { return 0; }

}  // namespace

TEST(ThreadHandle, EmptyHandleIsNotRunning) {
  threadHandle_t thread;
  EXPECT_EQ(thread.getHandle(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(thread.getThreadId(), 0u);
  EXPECT_FALSE(thread.isRunning());
  // With no thread held there is nothing to wait for, and the handle stays invalid.
  thread.waitAndClose(0);
  EXPECT_EQ(thread.getHandle(), INVALID_HANDLE_VALUE);
}

TEST(ThreadHandle, RunsTheRoutineAndKnowsItsId) {
  heldThread held;
  threadHandle_t thread(&heldThread::body, &held);
  EXPECT_NE(thread.getHandle(), INVALID_HANDLE_VALUE);
  // idSeen is 0 until the thread has run, so the ids can be compared only after this wait.
  ASSERT_TRUE(held.started.wait(INFINITE));
  EXPECT_TRUE(thread.isRunning());
  EXPECT_NE(thread.getThreadId(), 0u);
  EXPECT_EQ(held.idSeen.load(), thread.getThreadId());
  EXPECT_NE(currentThreadId(), thread.getThreadId());
  held.release.set();
  thread.waitAndClose(INFINITE);
  EXPECT_TRUE(held.finished);
  EXPECT_FALSE(thread.isRunning());
  EXPECT_EQ(thread.getHandle(), INVALID_HANDLE_VALUE);
}

TEST(ThreadHandle, WaitAndCloseWithALimitLeavesAThreadThatDoesNotEndRunning) {
  heldThread held;  // released and waited for at the end, so it outlives the thread
  {
    threadHandle_t thread(&heldThread::body, &held);
    ASSERT_TRUE(held.started.wait(INFINITE));
    // The thread is still blocked on release, so the limit of 20 runs out and the handle is given
    // up. From then on isRunning is false because no thread is held, although the routine goes on,
    // as finished shows.
    thread.waitAndClose(20);
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(thread.getHandle(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(held.finished);
  }  // nothing to wait for any more: the destructor returns at once
  EXPECT_FALSE(held.finished);
  held.release.set();
  EXPECT_TRUE(held.ended.wait(INFINITE));
}

TEST(ThreadHandle, DestructorWaitsForTheThreadToEnd) {
  heldThread held;
  event_t aboutToDestroy;
  std::atomic<bool> finishedWhenDestroyed{false};
  auto* thread = new threadHandle_t(&heldThread::body, &held);
  ASSERT_TRUE(held.started.wait(INFINITE));
  // The delete blocks until the routine ends, so it needs a thread of its own while this one sets
  // release. The flag is copied right after the delete returns; a destructor that did not wait
  // could leave it false.
  std::thread destroyer([&] {
    aboutToDestroy.set();
    delete thread;
    finishedWhenDestroyed = held.finished.load();
  });
  ASSERT_TRUE(aboutToDestroy.wait(INFINITE));
  held.release.set();
  destroyer.join();
  EXPECT_TRUE(finishedWhenDestroyed);
}

TEST(ThreadHandle, StartWaitsForThePreviousThread) {
  // Declared before the thread handle, so it is destroyed after it and both routines can use it
  // until they end.
  struct context {
    heldThread first;
    std::atomic<bool> firstEndedBeforeSecond{false};
  } c;
  threadHandle_t thread(&heldThread::body, &c.first);
  ASSERT_TRUE(c.first.started.wait(INFINITE));
  const uint32_t firstId = thread.getThreadId();
  event_t aboutToStart;
  // start blocks while the first routine is held, so it is called from another thread and this one
  // sets release.
  std::thread starter([&] {
    aboutToStart.set();
    thread.start(
        [](void* p) -> uint32_t {
          auto* c = static_cast<context*>(p);
          // Read inside the second routine: true only if the first had finished before the second
          // got here.
          c->firstEndedBeforeSecond = c->first.finished.load();
          return 0;
        },
        &c);
  });
  ASSERT_TRUE(aboutToStart.wait(INFINITE));
  c.first.release.set();
  starter.join();
  thread.waitAndClose(INFINITE);
  EXPECT_TRUE(c.firstEndedBeforeSecond);
  EXPECT_NE(thread.getThreadId(), firstId);
}

TEST(ThreadHandle, ThreadThatEndedIsNotRunning) {
  threadHandle_t thread(&doNothing, nullptr);
  thread.waitAndClose(INFINITE);
  EXPECT_FALSE(thread.isRunning());
  // A handle that was waited for and closed can start another thread; the destructor waits for
  // that one.
  EXPECT_NE(thread.start(&doNothing, nullptr), INVALID_HANDLE_VALUE);
}

TEST(MiscHandle, ClosesItsFileDescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    miscHandle_t readEnd(fds[0]);
    EXPECT_TRUE(readEnd.isOpen());
    // F_GETFD serves as a probe: it gives -1 once the descriptor is closed.
    EXPECT_NE(fcntl(fds[0], F_GETFD), -1);
  }
  EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);
  miscHandle_t writeEnd(fds[1]);
  writeEnd.close();
  EXPECT_FALSE(writeEnd.isOpen());
  EXPECT_EQ(writeEnd.getHandle(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(fcntl(fds[1], F_GETFD), -1);
}

TEST(MiscHandle, UsesTheCloseFunctionGivenOnceForEachHandle) {
  // The lambdas capture nothing, so the list has to be static for them to reach it; clearing it
  // keeps a repeated run in the same process from seeing old entries.
  static std::vector<systemHandle_t> closed;
  closed.clear();
  {
    miscHandle_t h(7, [](systemHandle_t v) { closed.push_back(v); });
    // Assigning 9 closes 7. Assigning 9 again closes nothing, since the handle is already held,
    // and the end of the block closes 9, which gives 7, 9.
    h.assign(9);
    h.assign(9);
  }
  miscHandle_t none(INVALID_HANDLE_VALUE, [](systemHandle_t v) { closed.push_back(v); });
  EXPECT_EQ(closed, (std::vector<systemHandle_t>{7, 9}));
}
