/*
 * Spawns the emulator with its standard output on a pipe, then reads until the first line arrives
 * and takes the port from it. A start that fails goes through stop(), which ends any child and
 * puts pid_ and port_ back to -1 and 0. start() also calls stop() first, so one object holds at
 * most one child. appendControlLine() shares no state with the class.
 */
#include "emulatorProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "userFolders.h"
#include "waitUntil.h"

extern char** environ;

namespace {

using steady = std::chrono::steady_clock;

int millisecondsLeft(steady::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
  // Clamped at 0 because poll() takes a negative timeout as "wait without end".
  return static_cast<int>(std::max<long long>(0, left));
}

}  // namespace

std::string emulatorProcess_t::programBesideThisOne() {
  return (qvplatform::programFolder() / "qvPrinterEmulator").string();
}

bool emulatorProcess_t::start(const std::string& program, std::vector<std::string> arguments,
                              std::string* problem, int timeoutMs) {
  auto fail = [&](const std::string& why) {
    if (problem) *problem = why;
    stop();
    return false;
  };
  stop();
  // Port 0 lets the system pick a free one. Only an argument that is exactly "--port" counts as
  // naming a port.
  if (std::find(arguments.begin(), arguments.end(), "--port") == arguments.end()) {
    arguments.insert(arguments.end(), {"--port", "0"});
  }
  int pipeEnds[2];
  // Both ends close when the child executes the program; the copy made on its standard output does
  // not carry the flag and stays open.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  // argv points into program and the by-value arguments, so neither may change before the spawn.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int spawned =
      ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    // The spawn reports its error as the return value, and pid_ may then hold anything; -1 keeps
    // stop() from signalling it.
    pid_ = -1;
    return fail("cannot start " + program + ": " + std::strerror(spawned));
  }
  // One deadline for all reads, so output that trickles in cannot extend the wait.
  const steady::time_point deadline = steady::now() + std::chrono::milliseconds(timeoutMs);
  std::string output;
  while (output.find('\n') == std::string::npos) {
    pollfd entry{pipeEnds[0], POLLIN, 0};
    if (::poll(&entry, 1, millisecondsLeft(deadline)) <= 0) break;
    char bytes[256];
    const ssize_t got = ::read(pipeEnds[0], bytes, sizeof bytes);
    // 0 is the end of the output: the child closed it or exited without finishing a line.
    if (got <= 0) break;
    output.append(bytes, static_cast<size_t>(got));
  }
  ::close(pipeEnds[0]);
  // The last colon of the first line: in "listening on host:40321" it is at 17, and the number is
  // read from 18.
  const size_t colon = output.rfind(':', output.find('\n'));
  if (output.rfind("listening on ", 0) != 0 || colon == std::string::npos) {
    return fail("the emulator did not start: \"" + output + "\"");
  }
  port_ = std::atoi(output.c_str() + colon + 1);
  return port_ > 0 || fail("no port in \"" + output + "\"");
}

bool emulatorProcess_t::stop(int timeoutMs) {
  if (pid_ <= 0) return true;
  ::kill(pid_, SIGTERM);
  const bool ended = qvtest::waitUntil(
      [&] {
        // 0 means still running. ECHILD means there is no such child left to wait for, which
        // counts as ended.
        const pid_t gone = ::waitpid(pid_, nullptr, WNOHANG);
        return gone == pid_ || (gone < 0 && errno == ECHILD);
      },
      timeoutMs);
  // SIGKILL cannot be caught, so the wait after it needs no time limit.
  if (!ended) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  port_ = 0;
  return true;
}

bool appendControlLine(const std::string& controlPath, const std::string& line) {
  const int handle = ::open(controlPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (handle < 0) return false;
  const std::string whole = line + "\n";
  const ssize_t written = ::write(handle, whole.data(), whole.size());
  ::close(handle);
  return written == static_cast<ssize_t>(whole.size());
}
