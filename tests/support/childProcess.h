#pragma once
// A body run in a forked child process, for what must be seen from another process.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace qvtest {

// Runs body in a child process; its exit code, or -1 when it did not exit.
inline int exitCodeInChildProcess(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace qvtest
