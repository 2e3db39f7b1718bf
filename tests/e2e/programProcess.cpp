/*
 * Starts a program as a child process of the test, follows it to its end and stops it. The three
 * ways to start differ only in how they find the program and build its environment, and all end in
 * one spawn call. From then on the pid is the shared state: the polling check reaps the child,
 * keeps its exit status and clears the pid, and both waiting and stopping rest on that check.
 */
#include "programProcess.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "emulatorProcess.h"
#include "testPorts.h"
#include "waitUntil.h"

extern char** environ;

namespace qvtest {

namespace {

// The test's environment with the given variables added or replaced, the removed ones taken out.
std::map<std::string, std::string> testEnvironmentWith(const std::map<std::string, std::string>& environment,
                                                       const std::vector<std::string>& removed) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // Only the first equals sign separates, so "A=b=c" gives the name A and the value "b=c".
    const size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [key, value] : environment) variables[key] = value;
  // Removal comes last, so a name both given and removed ends up unset.
  for (const std::string& name : removed) variables.erase(name);
  return variables;
}

}  // namespace

bool programProcess_t::start(const std::string& name, const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& environment,
                             const std::filesystem::path& output, const std::vector<std::string>& removed) {
  // The program is taken from the folder of the running test binary, whatever the current folder
  // is.
  const std::string program =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
  return spawn(program, arguments, testEnvironmentWith(environment, removed), output, {});
}

bool programProcess_t::startSystemProgram(const std::string& name, const std::vector<std::string>& arguments,
                                          const std::map<std::string, std::string>& environment,
                                          const std::filesystem::path& output) {
  return spawn(name, arguments, testEnvironmentWith(environment, {}), output, {});
}

// Nothing is inherited from the test's environment here: the child sees just the variables passed
// in.
bool programProcess_t::startApart(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                  const std::map<std::string, std::string>& environment,
                                  const std::filesystem::path& output, const std::filesystem::path& workingFolder) {
  return spawn(program.string(), arguments, environment, output, workingFolder);
}

bool programProcess_t::spawn(const std::string& program, const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& variables,
                             const std::filesystem::path& output, const std::filesystem::path& workingFolder) {
  std::vector<std::string> argumentTexts{program};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of argumentTexts, so they are taken once that vector is
  // complete; a later insertion could move the strings and leave them dangling.
  for (auto& text : argumentTexts) argv.push_back(text.data());
  argv.push_back(nullptr);

  std::vector<std::string> environmentTexts;
  for (const auto& [key, value] : variables) environmentTexts.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& text : environmentTexts) envp.push_back(text.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Appending keeps what an earlier run wrote to the same file.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  // Errors share the descriptor of the output, so both land in one file in the order written.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // File actions run in the order added, so a relative output path is still resolved against the
  // test's own folder.
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  // The test program may block signals in its threads; the program starts with none blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  // A program named without a folder is looked for on the PATH.
  const int failed =
      posix_spawnp(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) pid_ = -1;
  exitStatus_ = -1;
  return failed == 0;
}

bool programProcess_t::isRunning() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t ended = waitpid(pid_, &status, WNOHANG);
  if (ended == 0) return true;
  // A program ended by a signal has no exit code and leaves -1.
  exitStatus_ = (ended == pid_ && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  // Once reaped, the pid may be given to another process, so it is forgotten before anything can
  // signal it.
  pid_ = -1;
  return false;
}

// -1 means either that the time ran out or that a signal ended the program; isRunning() tells the
// two apart.
int programProcess_t::waitForExit(int milliseconds) {
  if (!qvtest::waitUntil([&] { return !isRunning(); }, milliseconds)) return -1;
  return exitStatus_;
}

// The check on the pid matters: kill() with -1 would signal every process the test may reach.
bool programProcess_t::signal(int number) { return pid_ > 0 && kill(pid_, number) == 0; }

bool programProcess_t::stop(int milliseconds) {
  if (!isRunning()) return true;
  kill(pid_, SIGTERM);
  // A program that dies of SIGTERM itself also yields -1, hence the second question before
  // resorting to SIGKILL.
  if (waitForExit(milliseconds) != -1 || !isRunning()) return true;
  kill(pid_, SIGKILL);
  waitForExit(milliseconds);
  return !isRunning();
}

int freeLoopbackPort() { return unusedTestPort(); }

// A file that cannot be opened reads as empty text.
std::string readTextFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace qvtest
