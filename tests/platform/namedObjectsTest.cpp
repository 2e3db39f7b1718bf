/*
 * Checks named locks and named events that are shared between objects and between processes. A
 * name maps to a file in the runtime folder: a lock has one holder at a time, and an event has one
 * owner, whose other openers can only set it. Child processes report through their exit codes what
 * they saw, and the owner's end, orderly or not, must leave the name free for the next opener.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "namedObjects.h"
#include "childProcess.h"

using namespace qvplatform;

TEST(NamedLock, OneHolderAtATimeEvenInOneProcess) {
  namedLock_t first, second;
  ASSERT_TRUE(first.tryAcquire(L"Global\\qvUSB is OK mutex"));
  EXPECT_FALSE(second.tryAcquire(L"Global\\qvUSB is OK mutex"));
  EXPECT_TRUE(second.tryAcquire(L"another name"));
  first.release();
  EXPECT_TRUE(second.tryAcquire(L"Global\\qvUSB is OK mutex"));
}

TEST(NamedLock, AnotherProcessSeesItHeldAndTakesItOnceReleased) {
  namedLock_t lock;
  ASSERT_TRUE(lock.tryAcquire(L"Global\\qvUSB is OK mutex"));
  // The child returns 1 when it got the lock, so 0 here means it was refused, and the 1 expected
  // after the release means it succeeded.
  EXPECT_EQ(qvtest::exitCodeInChildProcess([] {
              namedLock_t other;
              return other.tryAcquire(L"Global\\qvUSB is OK mutex") ? 1 : 0;
            }),
            0);
  lock.release();
  EXPECT_EQ(qvtest::exitCodeInChildProcess([] {
              namedLock_t other;
              return other.tryAcquire(L"Global\\qvUSB is OK mutex") ? 1 : 0;
            }),
            1);
}

TEST(NamedLock, NameSeparatorsStayInTheRuntimeFolder) {
  auto path = namedObjectPath(L"Global\\a/b", ".lock");
  EXPECT_EQ(path.parent_path(), runtimeFolder());
  // The backslash and the slash each become an underscore; left alone, the slash would point into
  // a subfolder.
  EXPECT_EQ(path.filename(), "Global_a_b.lock");
}

TEST(NamedSystemEvent, SecondOpenFindsTheOwnerAndSetsItsEvent) {
  namedSystemEvent_t owner;
  // Starts as true so that the false below proves the call wrote it.
  bool existed = true;
  ASSERT_TRUE(owner.openOrCreate(L"QV900 Status", &existed));
  EXPECT_FALSE(existed);
  EXPECT_TRUE(owner.isOwner());
  EXPECT_FALSE(owner.isSet());

  EXPECT_EQ(qvtest::exitCodeInChildProcess([] {
              namedSystemEvent_t opener;
              bool existed = false;
              // Exit code 1 means no living owner was found, 2 that the owner was found but
              // setting its event failed.
              if (!opener.openOrCreate(L"QV900 Status", &existed) || !existed) return 1;
              return opener.set() ? 0 : 2;
            }),
            0);
  EXPECT_TRUE(owner.wait(5000));
  EXPECT_TRUE(owner.isSet()) << "manual reset: it stays set";
  owner.reset();
  EXPECT_FALSE(owner.isSet());
}

TEST(NamedSystemEvent, LookingWhetherTheOwnerLivesDoesNotSetIt) {
  namedSystemEvent_t owner;
  ASSERT_TRUE(owner.openOrCreate(L"QV900 Status"));
  namedSystemEvent_t opener;
  bool existed = false;
  ASSERT_TRUE(opener.openOrCreate(L"QV900 Status", &existed));
  EXPECT_TRUE(existed);
  EXPECT_FALSE(opener.isOwner());
  // Waits a little so that a set wrongly caused by the opening has time to arrive.
  EXPECT_FALSE(owner.wait(50));
}

TEST(NamedSystemEvent, WithoutAnOwnerTheOpenerBecomesOwner) {
  {
    namedSystemEvent_t gone;
    ASSERT_TRUE(gone.openOrCreate(L"QV900 Status"));
  }
  namedSystemEvent_t next;
  bool existed = true;
  ASSERT_TRUE(next.openOrCreate(L"QV900 Status", &existed));
  EXPECT_FALSE(existed);
  EXPECT_TRUE(next.isOwner());
}

TEST(NamedSystemEvent, ASocketFileLeftByADeadOwnerIsTakenOver) {
  // An owner killed before it could remove its socket file leaves the file behind.
  auto path = namedObjectPath(L"QV900 Status", ".event");
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Closing a bound socket does not remove its file, which gives the same leftover as a killed
  // owner.
  close(fd);
  ASSERT_TRUE(std::filesystem::exists(path));

  namedSystemEvent_t next;
  bool existed = true;
  ASSERT_TRUE(next.openOrCreate(L"QV900 Status", &existed));
  EXPECT_FALSE(existed);
  EXPECT_TRUE(next.isOwner());
}

TEST(NamedSystemEvent, SettingAnEventNobodyOwnsFails) {
  // Declared outside the block so that it outlives the owner it found; its set then has nobody to
  // reach and must report that.
  namedSystemEvent_t opener;
  {
    namedSystemEvent_t owner;
    ASSERT_TRUE(owner.openOrCreate(L"QV900 Status"));
    ASSERT_TRUE(opener.openOrCreate(L"QV900 Status"));
  }
  EXPECT_FALSE(opener.set());
}
