/*
 * Checks a lock whose copies share one critical section and a count of the sharers. The section
 * has to live until the last copy is gone, whatever the order of destruction, and scopedLock_t
 * holds it through any copy from construction to destruction. Threads and events show who can
 * enter at which moment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <thread>

#include "handles.h"
#include "sharedLock.h"

using namespace qvplatform;

TEST(SharedCriticalSection, CopiesDestroyedInAnyOrderFreeTheSectionAfterTheLast) {
  // Must start in ascending order, since next_permutation stops after the last arrangement; from
  // here the loop covers all six orders.
  std::array<int, 3> order = {0, 1, 2};
  do {
    auto original = std::make_unique<sharedCriticalSection_t>();
    std::array<std::unique_ptr<sharedCriticalSection_t>, 3> copies = {std::move(original), nullptr,
                                                                      nullptr};
    copies[1] = std::make_unique<sharedCriticalSection_t>(*copies[0]);
    // Copied from a copy, so the count of 3 also shows that shares pass on through copies.
    copies[2] = std::make_unique<sharedCriticalSection_t>(*copies[1]);
    EXPECT_EQ(copies[0]->shareCount(), 3);
    EXPECT_TRUE(copies[0]->sharesWith(*copies[2]));
    int alive = 3;
    for (int index : order) {
      copies[index].reset();
      --alive;
      for (auto& c : copies) {
        if (!c) continue;
        scopedLock_t lock(*c);  // the section must still be there for every live copy
        EXPECT_EQ(c->shareCount(), alive);
      }
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(SharedCriticalSection, AssignmentMovesTheShare) {
  sharedCriticalSection_t a;
  sharedCriticalSection_t b;
  sharedCriticalSection_t bCopy(b);
  EXPECT_EQ(b.shareCount(), 2);
  // Gives up the share of b's section, 2 to 1, and takes one of a's, 1 to 2.
  bCopy = a;
  EXPECT_EQ(b.shareCount(), 1);
  EXPECT_EQ(a.shareCount(), 2);
  EXPECT_TRUE(bCopy.sharesWith(a));
  // Assigning to itself must leave the count at 2.
  bCopy = bCopy;
  EXPECT_EQ(a.shareCount(), 2);
}

TEST(SharedCriticalSection, SeparateSectionsAreIndependent) {
  sharedCriticalSection_t a;
  sharedCriticalSection_t b;
  EXPECT_FALSE(a.sharesWith(b));
  scopedLock_t holdA(a);
  event_t gotB;
  std::thread other([&] {
    scopedLock_t holdB(b);
    gotB.set();
  });
  EXPECT_TRUE(gotB.wait(INFINITE));
  other.join();
}

TEST(ScopedLock, SameThreadMayEnterAgain) {
  sharedCriticalSection_t section;
  sharedCriticalSection_t copy(section);
  scopedLock_t outer(section);
  // Enters the same section through another copy on the same thread. A section that could not be
  // entered twice would block here for good.
  scopedLock_t inner(copy);
  sharedCriticalSection_t madeWhileHeld(section);  // a copy changes the count inside the section
  EXPECT_EQ(section.shareCount(), 3);
}

TEST(ScopedLock, ExcludesOtherThreadsUntilLeft) {
  sharedCriticalSection_t section;
  event_t entered;
  auto holder = std::make_unique<scopedLock_t>(section);
  std::thread other([&, copy = sharedCriticalSection_t(section)] {
    scopedLock_t lock(copy);
    entered.set();
  });
  // The other thread should be stuck at its lock; 20 ms gives a wrong entry time to show.
  EXPECT_FALSE(entered.wait(20));
  holder.reset();
  EXPECT_TRUE(entered.wait(INFINITE));
  other.join();
}

TEST(ScopedLock, CopiesOnManyThreadsGuardOneCounter) {
  sharedCriticalSection_t section;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&counter, copy = sharedCriticalSection_t(section)] {
      for (int i = 0; i < 20000; ++i) {
        // Copies come and go on four threads at once, so the share count is contended as well as
        // the counter. Lost updates would show as a total below 4 x 20000 or a final count other
        // than 1.
        sharedCriticalSection_t another(copy);
        scopedLock_t lock(another);
        scopedLock_t again(copy);
        ++counter;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
  EXPECT_EQ(section.shareCount(), 1);
}
