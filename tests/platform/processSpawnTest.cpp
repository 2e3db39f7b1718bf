#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "processSpawn.h"
#include "testEnvironment.h"

namespace {

// 'Z' for a zombie, 0 once the process is gone.
char processState(pid_t pid) {
  // Raw reads: the process may vanish between opening and reading (ESRCH).
  const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[512];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  const std::string text(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  const size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

}  // namespace

TEST(SpawnProgram, FinishedChildIsReaped) {
  const auto fifo = qvtest::makeScratchDir("spawn") / "done.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t pid = qvplatform::spawnProgram("/bin/sh", {"-c", "printf x > \"$0\"", fifo}, true);
  ASSERT_GT(pid, 0);
  // Blocks until the child has written and closed; then it ends.
  const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string text;
  char buffer[64];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n > 0) text.append(buffer, static_cast<size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  close(fd);
  EXPECT_EQ(text, "x");
  // Nobody here waits for it: the spawner must. The state is polled because the child's end
  // cannot be awaited from outside; the bound only keeps a fault from hanging the test.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (processState(pid) != 0 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(processState(pid), 0) << "still there as " << processState(pid);
}

TEST(SpawnProgram, FailureSetsErrno) {
  errno = 0;
  EXPECT_EQ(qvplatform::spawnProgram("/no/such/program", {}, false), -1);
  EXPECT_EQ(errno, ENOENT);
}

// Our end of the pipe: the child's output to read, or its input, whose close ends a child
// that reads to the end.
TEST(SpawnProgramWithPipe, TheChildsOutputAndInputAreOurs) {
  int output = -1;
  const pid_t writer = qvplatform::spawnProgramWithPipe("/bin/echo", {"hello"}, 1, output);
  ASSERT_GT(writer, 0);
  std::string text;
  char buffer[64];
  for (ssize_t n; (n = read(output, buffer, sizeof buffer)) != 0;) {
    if (n > 0) text.append(buffer, static_cast<size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  close(output);
  EXPECT_EQ(text, "hello\n");
  int status = 0;
  EXPECT_EQ(waitpid(writer, &status, 0), writer);

  int input = -1;
  const pid_t reader = qvplatform::spawnProgramWithPipe("/bin/cat", {}, 0, input);
  ASSERT_GT(reader, 0);
  ASSERT_EQ(write(input, "x", 1), 1);
  close(input);
  // cat ends at the end of its input; waitpid returns once it has.
  EXPECT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A program that takes its signals on a thread of its own blocks them everywhere; the children
// it starts still end on SIGTERM.
TEST(SpawnProgram, ChildrenEndOnSigtermThoughTheStarterBlocksIt) {
  sigset_t blocked, before;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
  std::atomic<int> spawnedExit{-1};
  const pid_t spawned = qvplatform::spawnProgram("sleep", {"30"}, true, "", [&](int code) { spawnedExit = code; });
  int input = -1;
  const pid_t piped = qvplatform::spawnProgramWithPipe("sleep", {"30"}, 0, input);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ASSERT_GT(spawned, 0);
  ASSERT_GT(piped, 0);
  ASSERT_EQ(kill(spawned, SIGTERM), 0);
  ASSERT_EQ(kill(piped, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(piped, &status, 0), piped);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  close(input);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (spawnedExit.load() < 0 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(spawnedExit.load(), 128 + SIGTERM);
}
