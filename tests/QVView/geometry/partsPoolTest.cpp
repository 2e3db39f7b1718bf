/*
 * Checks how numbered tasks are spread over threads: that each index runs once, that a range is
 * split without gaps, and that an exception reaches the caller. While no partsPoolScope_t is
 * alive, runTasks is expected to give tasks threads of their own; inside one, the caller and the
 * pool's threads share them. Task bodies that may run concurrently write to atomics, to a slot of
 * their own or under a mutex. Where tasks must really overlap, meeting_t holds them until enough
 * have arrived.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "partsPool.h"

namespace {

// Waits until `needed` callers have arrived or the deadline passes; false on the deadline.
class meeting_t {
 public:
  explicit meeting_t(int needed) : needed_(needed) {}
  bool arriveAndWait() {
    std::unique_lock<std::mutex> guard(mutex_);
    // The last to arrive wakes the others, and its own wait returns at once because the condition
    // already holds. The count never goes down, so one object serves a single gathering.
    if (++arrived_ >= needed_) changed_.notify_all();
    return changed_.wait_for(guard, std::chrono::seconds(20), [&] { return arrived_ >= needed_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int needed_;
  int arrived_ = 0;
};

TEST(partsPool, everyTaskRunsOnceAndTheTasksRunTogether) {
  for (int round = 0; round < 3; ++round) {
    constexpr int count = 2;
    std::vector<std::atomic<int>> runs(count);
    meeting_t meeting(count);
    std::atomic<int> met{0};
    // Each task waits for the others: run one after another on the calling thread, they would not meet.
    runTasks(count, [&](int k) {
      ++runs[size_t(k)];
      met += meeting.arriveAndWait() ? 1 : 0;
    });
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
    // Run one after another, the first task would time out and only the second would see both
    // arrivals, giving 1 instead of 2.
    EXPECT_EQ(met.load(), count);
  }
}

TEST(partsPool, aPoolRunsManyMoreTasksThanItHasThreads) {
  partsPool_t pool(2);
  const partsPoolScope_t scope(&pool);
  std::vector<std::atomic<int>> runs(500);
  runTasks(int(runs.size()), [&](int k) { ++runs[size_t(k)]; });
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
}

TEST(partsPool, aJobOfOneOrNoTaskRunsOnTheCallerAndLeavesNothingForTheThreads) {
  partsPool_t pool(2);
  for (int count : {0, 1}) {
    std::vector<int> seen;
    // The plain vector needs no lock only because so small a job stays on the calling thread.
    pool.run(count, [&](int k) { seen.push_back(k); }, false);
    EXPECT_EQ(seen, std::vector<int>(size_t(count), 0));
  }
  // A job left listed would be claimed by the threads now, its task long gone.
  std::vector<std::atomic<int>> runs(50);
  pool.run(int(runs.size()), [&](int k) { ++runs[size_t(k)]; }, false);
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
}

TEST(partsPool, theFirstErrorComesBackAfterTheOtherTasksEnded) {
  std::atomic<int> ended{0};
  const auto run = [&] {
    runTasks(8, [&](int k) {
      if (k == 3) throw std::runtime_error("part 3");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++ended;
    });
  };
  EXPECT_THROW(run(), std::runtime_error);
  // Eight tasks less the throwing one. The call must not return earlier, since the tasks still use
  // locals by reference.
  EXPECT_EQ(ended.load(), 7);
  // The pool is whole after it.
  std::atomic<int> after{0};
  runTasks(8, [&](int) { ++after; });
  EXPECT_EQ(after.load(), 8);
}

TEST(partsPool, partsCoverTheRangeOnceInOrder) {
  struct parted_t {
    size_t n;
    int parts;
  };
  // Covers an empty range, more parts than items (3 in 8) and zero parts, which counts as one.
  for (const parted_t& c : {parted_t{0, 4}, parted_t{3, 8}, parted_t{10, 1}, parted_t{1000, 7}, parted_t{5, 0}}) {
    const int parts = std::max(c.parts, 1);
    // The backward range {1, 0} marks a part that was never called: it fails the first <= end
    // check, so even empty parts must be reported.
    std::vector<std::pair<size_t, size_t>> ranges(size_t(parts), {1, 0});
    runInParts(c.n, c.parts, [&](int part, size_t first, size_t end) { ranges[size_t(part)] = {first, end}; });
    size_t at = 0;
    for (const auto& [first, end] : ranges) {
      EXPECT_EQ(first, at) << c.n << " in " << c.parts;
      EXPECT_LE(first, end);
      at = end;
    }
    EXPECT_EQ(at, c.n);
  }
}

TEST(partsPool, aPoolInScopeRunsTheTasksOnItsThreads) {
  partsPool_t pool(3);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::vector<std::atomic<int>> runs(64);
  {
    const partsPoolScope_t scope(&pool);
    // Twice: the threads stay for the next call.
    for (int round = 0; round < 2; ++round)
      runTasks(32, [&](int k) {
        // The second round uses slots 32 to 63, so a task repeated in either round shows up.
        ++runs[size_t(k + 32 * round)];
        std::lock_guard<std::mutex> guard(mutex);
        threads.insert(std::this_thread::get_id());
        // Long enough that the pool's threads take some.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      });
  }
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
  // The caller and the pool's three, no others.
  EXPECT_GE(threads.size(), 2u);
  EXPECT_LE(threads.size(), 4u);
  // Out of scope, the tasks get threads of their own again.
  std::set<std::thread::id> later;
  meeting_t meeting(4);
  runTasks(4, [&](int) {
    {
      std::lock_guard<std::mutex> guard(mutex);
      later.insert(std::this_thread::get_id());
    }
    EXPECT_TRUE(meeting.arriveAndWait());
  });
  // The pool is still alive here, so new threads cannot reuse the ids of its threads.
  for (const auto& id : later) EXPECT_TRUE(threads.count(id) == 0 || id == std::this_thread::get_id());
}

// Outer tasks block until their nested tasks end, so callers must work on their own jobs; merely
// waiting would leave no thread free and hang.
TEST(partsPool, aPoolsThreadsSplitTheirTasksOverTheSamePool) {
  partsPool_t pool(2);
  const partsPoolScope_t scope(&pool);
  std::atomic<long> sum{0};
  // Far more waiting callers than the pool's two threads.
  runInParts(6, 6, [&](int, size_t first, size_t end) {
    for (size_t i = first; i < end; ++i)
      runInParts(6, 6, [&](int, size_t a, size_t b) {
        for (size_t j = a; j < b; ++j)
          runInParts(100, 6, [&](int, size_t c, size_t d) {
            for (size_t x = c; x < d; ++x) sum += long(x);
          });
      });
  });
  // 6 * 6 innermost calls each add 0 + 1 + ... + 99 = 4950.
  EXPECT_EQ(sum.load(), 36L * 4950);
}

TEST(partsPool, anErrorInAPoolsTaskComesBackAndThePoolGoesOn) {
  partsPool_t pool(2);
  const partsPoolScope_t scope(&pool);
  std::atomic<int> ended{0};
  EXPECT_THROW(runTasks(6,
                        [&](int k) {
                          if (k == 4) throw std::runtime_error("part 4");
                          std::this_thread::sleep_for(std::chrono::milliseconds(1));
                          ++ended;
                        }),
               std::runtime_error);
  EXPECT_EQ(ended.load(), 5);
  std::atomic<int> after{0};
  runTasks(6, [&](int) { ++after; });
  EXPECT_EQ(after.load(), 6);
}

}  // namespace
