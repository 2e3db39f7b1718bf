/*
 * Checks that a process killed at any moment while saving a job queue leaves a whole queue file.
 * The test starts its own program again as a child that runs only the saving test, and passes the
 * folder in an environment variable. Parent and child both build their states with savedState(),
 * so it has to give the same result in both processes for the byte comparison to hold.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "masterJobQueue.h"
#include "senderTestSupport.h"
#include "testEnvironment.h"
#include "waitUntil.h"

extern char** environ;

using namespace qvtest;

namespace {

constexpr const char* saverFolderVariable = "QV_QUEUE_SAVER_FOLDER";
constexpr int stateCount = 7;

// State k: k + 1 jobs with long paths, so that a file takes many writes; its own next id.
masterJobQueue_t savedState(int k) {
  masterJobQueue_t queue;
  for (int i = 0; i <= k; ++i) {
    fileSendParams_t job;
    // State 2, for example, holds the jobs 201, 202 and 203, so no id occurs in two states.
    job.jobId = 100 * k + i + 1;
    job.owner = L"owner" + std::to_wstring(k);
    // In state 2 the job paths are made of 3000, 3100 and 3200 letters "c". Each state has its own
    // letter, so a file mixed from two saves equals none of the expected ones.
    job.jobFilePath = L"/jobs/" + std::wstring(3000 + 100 * i, static_cast<wchar_t>(L'a' + k)) + L".zs";
    job.layerCount = 10 * k + i;
    queue.jobs().push_back(job);
  }
  for (int i = 0; i <= k; ++i) queue.nextJobId();
  return queue;
}

bytes_t stateBytes(int k) {
  const masterJobQueue_t queue = savedState(k);
  return queueFileBytes(queue.jobs(), queue.peekNextJobId());
}

}  // namespace

// Run by the test below in a child process: saves the states in turn until it is killed.
TEST(QueueSaveKill, ChildSavesUntilKilled) {
  // Without the variable this is an ordinary test run, which must skip: the loop below never ends
  // by itself.
  const char* folder = std::getenv(saverFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs only as the child of QueueSaveKill.EveryKillLeavesAWholeQueue";
  const std::wstring path = (std::filesystem::path(folder) / "queueFile.txt").wstring();
  // Built before the loop, so that the child spends its time saving and the kill is likely to land
  // in a save.
  std::vector<masterJobQueue_t> states;
  for (int k = 0; k < stateCount; ++k) states.push_back(savedState(k));
  for (int round = 0;; ++round) states[static_cast<size_t>(round % stateCount)].save(path);
}

TEST(QueueSaveKill, EveryKillLeavesAWholeQueue) {
  const auto folder = makeScratchDir("kill");
  const auto path = folder / "queueFile.txt";
  std::vector<bytes_t> states;
  for (int k = 0; k < stateCount; ++k) states.push_back(stateBytes(k));

  std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=QueueSaveKill.ChildSavesUntilKilled";
  // The environment and argument arrays hold pointers into these strings, which must therefore
  // stay alive and unchanged through all the spawns.
  std::string variable = std::string(saverFolderVariable) + "=" + folder.string();
  std::vector<char*> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.push_back(*e);
  environment.push_back(variable.data());
  environment.push_back(nullptr);
  char* arguments[] = {program.data(), filter.data(), nullptr};

  // The child's own report would only clutter this one.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);

  // The fixed seed repeats the same delays in every run, though where in a save a kill lands still
  // varies. The delays go up to 20,000 microseconds, or 20 ms.
  std::mt19937 random(20261213);
  std::uniform_int_distribution<int> delay(0, 20000);
  for (int kill = 0; kill < 50; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), &quiet, nullptr, arguments, environment.data()), 0);
    // Wait for a first save of this child, then kill it at a random moment.
    const auto before = std::filesystem::exists(path) ? std::filesystem::last_write_time(path)
                                                      : std::filesystem::file_time_type::min();
    // From the second round on the file of the round before is still there, so a changed write
    // time, not mere existence, shows that this child has begun to save.
    qvtest::waitUntil(
        [&] { return std::filesystem::exists(path) && std::filesystem::last_write_time(path) != before; },
        30000);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    // The child must be gone before the file is read. The signal check then rules out one that
    // skipped or ended by itself and so was never killed.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    const bytes_t left = readFileBytes(path);
    // Which save came last is unknown, so any one of the seven states will do, but it must match
    // byte for byte.
    EXPECT_NE(std::find(states.begin(), states.end(), left), states.end()) << left.size() << " bytes";
    masterJobQueue_t queue;
    EXPECT_EQ(queue.load(path.wstring()), masterJobQueue_t::load_t::loaded);
  }
  posix_spawn_file_actions_destroy(&quiet);
}
