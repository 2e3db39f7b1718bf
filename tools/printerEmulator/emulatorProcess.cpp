/*
 * Starts the emulator as a child process, learns its port from the first line it prints, and ends
 * it again; the free functions find an unused port, append to a control file and wait for a
 * condition. start() first stops a child left from an earlier call, and its failures go through
 * stop() too, so a failed start leaves no child running. Deadlines use the steady clock, so
 * setting the system time neither stretches nor cuts them.
 */
#include "emulatorProcess.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "userFolders.h"

extern char** environ;

namespace {

using steady = std::chrono::steady_clock;

// Never below 0, because poll() takes a negative timeout as a wait without end.
int millisecondsLeft(steady::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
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
  // Port 0 lets several emulators run side by side without agreeing on ports; the one really used
  // is read from the child's output below.
  if (std::find(arguments.begin(), arguments.end(), "--port") == arguments.end()) {
    arguments.insert(arguments.end(), {"--port", "0"});
  }
  int pipeEnds[2];
  // O_CLOEXEC keeps both pipe ends out of the child. The copy that adddup2 puts on its standard
  // output does not inherit the flag and stays open.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  // The pointers lead into program and arguments, so neither may change until the spawn is done.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int spawned =
      ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  // The write end is closed here as well: while this process held it, read() would not see the end
  // of the output if the child died early.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    // pid_ has no dependable value after a failed spawn, and stop() would send its signals to
    // whatever it named.
    pid_ = -1;
    return fail("cannot start " + program + ": " + std::strerror(spawned));
  }
  const steady::time_point deadline = steady::now() + std::chrono::milliseconds(timeoutMs);
  std::string output;
  // The line may arrive in pieces, so reading goes on until its newline, the deadline or the end
  // of the output.
  while (output.find('\n') == std::string::npos) {
    pollfd entry{pipeEnds[0], POLLIN, 0};
    if (::poll(&entry, 1, millisecondsLeft(deadline)) <= 0) break;
    char bytes[256];
    const ssize_t got = ::read(pipeEnds[0], bytes, sizeof bytes);
    if (got <= 0) break;
    output.append(bytes, static_cast<size_t>(got));
  }
  ::close(pipeEnds[0]);
  const size_t colon = output.rfind(':', output.find('\n'));
  if (output.rfind("listening on ", 0) != 0 || colon == std::string::npos) {
    return fail("the emulator did not start: \"" + output + "\"");
  }
  port_ = std::atoi(output.c_str() + colon + 1);
  return port_ > 0 || fail("no port in \"" + output + "\"");
}

// Asks with SIGTERM first, so that the emulator can close down by itself, and kills it only after
// the timeout. Either way the child is waited for, so no zombie remains.
bool emulatorProcess_t::stop(int timeoutMs) {
  if (pid_ <= 0) return true;
  ::kill(pid_, SIGTERM);
  const steady::time_point deadline = steady::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const pid_t ended = ::waitpid(pid_, nullptr, WNOHANG);
    // ECHILD means there is no such child left to wait for, so it counts as ended.
    if (ended == pid_ || (ended < 0 && errno == ECHILD)) break;
    if (steady::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      break;
    }
    ::usleep(5000);
  }
  pid_ = -1;
  port_ = 0;
  return true;
}

// Binds to port 0, reads back the number the system chose and closes the socket; 0 on failure. The
// port is not reserved after the return.
int unusedLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

// The line and its newline go out in one appending write, and the file is created if it is not
// there.
bool appendControlLine(const std::string& controlPath, const std::string& line) {
  const int handle = ::open(controlPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (handle < 0) return false;
  const std::string whole = line + "\n";
  const ssize_t written = ::write(handle, whole.data(), whole.size());
  ::close(handle);
  return written == static_cast<ssize_t>(whole.size());
}

// The condition is tested before the deadline, so even 0 milliseconds give it one try.
bool waitUntil(const std::function<bool()>& condition, int milliseconds) {
  const steady::time_point deadline = steady::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (steady::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}
