/*
 * Child programs are started with posix_spawnp, and what they inherit is set beforehand: file
 * actions fill descriptors 0 to 2 and close the rest, and childSignals_t supplies the signal
 * state. spawnProgram passes the child on to a detached thread that waits for it, while
 * spawnProgramWithPipe leaves the reaping to its caller. A failed start gives -1 with errno set.
 */
#include "processSpawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

#include "userFolders.h"

extern char** environ;

namespace qvplatform {

namespace {

// An unlinked file in the temporary folder: it vanishes once the child closes it.
int openHiddenOutput() {
  std::string pattern = (temporaryFolder() / ".TMXXXXXX.TMP").string();
  // The 4 is the length of ".TMP", the ending that mkostemps keeps while it replaces the six X
  // before it.
  int fd = mkostemps(pattern.data(), 4, O_CLOEXEC);
  if (fd >= 0) {
    unlink(pattern.c_str());
    return fd;
  }
  return open("/dev/null", O_RDWR | O_CLOEXEC);
}

// A child starts with no signal blocked and the usual ones at their defaults: a program that
// takes its signals on a thread of its own blocks them, and its children would inherit that
// and could not be stopped.
class childSignals_t {
 public:
  childSignals_t() {
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGCHLD})
      sigaddset(&defaults, number);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without these flags posix_spawn ignores the mask and the default set stored above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~childSignals_t() { posix_spawnattr_destroy(&attributes); }
  childSignals_t(const childSignals_t&) = delete;
  childSignals_t& operator=(const childSignals_t&) = delete;
  const posix_spawnattr_t* get() const { return &attributes; }

 private:
  posix_spawnattr_t attributes;
};

void reapLater(pid_t pid, std::function<void(int)> onExit) {
  try {
    std::thread([pid, onExit = std::move(onExit)] {
      int status = 0;
      pid_t ended;
      // A signal handled on this thread can interrupt the wait, which is then simply repeated.
      while ((ended = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
      }
      if (!onExit || ended != pid) return;
      // An exit with code 3 gives 3; a child killed by signal 9 gives 137. If waitpid failed there
      // is no status to report, and the line above has returned without calling onExit.
      onExit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child is reaped by whoever inherits it when this process ends.
  }
}

}  // namespace

void reapChildLater(pid_t pid) { reapLater(pid, std::function<void(int)>()); }

pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                   bool hidden) {
  return spawnProgram(program, arguments, hidden, std::string(), std::function<void(int)>());
}

pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                   bool hidden, const std::string& folder, std::function<void(int)> onExit) {
  std::vector<char*> argv;
  // posix_spawnp wants char* but does not change the strings. The pointers stay good because
  // program and arguments outlive the call.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  // The posix_spawn functions return their error instead of setting errno, so it is copied there
  // for the caller.
  if (int error = posix_spawn_file_actions_init(&actions); error != 0) {
    errno = error;
    return -1;
  }
  int hiddenFd = -1;
  if (hidden) {
    hiddenFd = openHiddenOutput();
    if (hiddenFd >= 0) {
      // The copies made by dup2 lack close-on-exec, so they stay open in the child while hiddenFd
      // itself does not.
      for (int target = 0; target <= 2; ++target)
        posix_spawn_file_actions_adddup2(&actions, hiddenFd, target);
    }
  }
  // File actions run in the order they are added: closing from 3 up must follow the dup2 calls,
  // whose source usually lies in that range.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

  pid_t pid = -1;
  const childSignals_t signals;
  const int error = posix_spawnp(&pid, program.c_str(), &actions, signals.get(), argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (hiddenFd >= 0) close(hiddenFd);
  if (error != 0) {
    errno = error;
    return -1;
  }
  reapLater(pid, std::move(onExit));
  return pid;
}

pid_t spawnProgramWithPipe(const std::string& program, const std::vector<std::string>& arguments,
                           int childDescriptor, int& ourEnd) {
  ourEnd = -1;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  // For childDescriptor 0 the child reads, so it gets ends[0] and the caller keeps the writing
  // end, ends[1]; for 1 it is the other way round.
  const int childEnd = childDescriptor == 0 ? ends[0] : ends[1];
  const int parentEnd = childDescriptor == 0 ? ends[1] : ends[0];
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  int error = posix_spawn_file_actions_init(&actions);
  pid_t pid = -1;
  if (error == 0) {
    for (int target = 0; target <= 2; ++target) {
      const int source = target == childDescriptor ? childEnd : nothing;
      if (source >= 0) posix_spawn_file_actions_adddup2(&actions, source, target);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const childSignals_t signals;
    error = posix_spawnp(&pid, program.c_str(), &actions, signals.get(), argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
  }
  // The parent must let go of the child's end: while it held the writing end, a reader of ourEnd
  // would never see the end of the output.
  close(childEnd);
  if (nothing >= 0) close(nothing);
  if (error != 0) {
    close(parentEnd);
    // Set after the closes, which could otherwise overwrite it.
    errno = error;
    return -1;
  }
  ourEnd = parentEnd;
  return pid;
}

}  // namespace qvplatform
