#pragma once
// One of the system's programs run by a test: started from the build's program folder with
// the test's own HOME, registry and runtime folders, and stopped by its pid.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qvtest {

class programProcess_t {
 public:
  programProcess_t() = default;
  ~programProcess_t() { stop(); }
  programProcess_t(const programProcess_t&) = delete;
  programProcess_t& operator=(const programProcess_t&) = delete;

  // The program of that name beside the test program; the environment is the test's, with
  // the given variables added or replaced and the removed ones taken out. Standard output and
  // error go to the file.
  bool start(const std::string& name, const std::vector<std::string>& arguments,
             const std::map<std::string, std::string>& environment,
             const std::filesystem::path& output, const std::vector<std::string>& removed = {});
  // A program of the system, found on the PATH (an X server, a window manager), with the test's
  // environment and the given variables.
  bool startSystemProgram(const std::string& name, const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment,
                          const std::filesystem::path& output);
  // The program at that path with nothing but the given environment, in the given working
  // folder: as a user starts an installed program, with nothing of the build to find.
  bool startApart(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& environment, const std::filesystem::path& output,
                  const std::filesystem::path& workingFolder);
  // Waits up to the time for the program to end; its exit code, or -1 when it did not end
  // (or ended by a signal).
  int waitForExit(int milliseconds);
  bool isRunning();
  // SIGTERM, then SIGKILL after the time; true once it has ended.
  bool stop(int milliseconds = 10000);
  bool signal(int number);
  pid_t pid() const { return pid_; }

 private:
  bool spawn(const std::string& program, const std::vector<std::string>& arguments,
             const std::map<std::string, std::string>& variables, const std::filesystem::path& output,
             const std::filesystem::path& workingFolder);

  pid_t pid_ = -1;
  int exitStatus_ = -1;
};

// A port held for the running test (unusedTestPort), for a server that must be told its port.
int freeLoopbackPort();

std::string readTextFile(const std::filesystem::path& path);

}  // namespace qvtest
