#pragma once
// Runs the qvPrinterEmulator program for a test: starts it on a free port, learns the port
// from its first line, and stops it by its pid.

#include <sys/types.h>

#include <string>
#include <vector>

class emulatorProcess_t {
 public:
  emulatorProcess_t() = default;
  ~emulatorProcess_t() { stop(); }
  emulatorProcess_t(const emulatorProcess_t&) = delete;
  emulatorProcess_t& operator=(const emulatorProcess_t&) = delete;

  // The program beside the running one (the build's program folder).
  static std::string programBesideThisOne();

  // Starts the program with the arguments ("--port 0" is added when they name no port) and
  // waits up to the time for its "listening on" line; false with the problem.
  bool start(const std::string& program, std::vector<std::string> arguments, std::string* problem,
             int timeoutMs = 10000);
  // SIGTERM, then SIGKILL when it has not ended within the time; true once it has ended.
  bool stop(int timeoutMs = 5000);

  int port() const { return port_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// Appends one fault line to a control file in one write, so the emulator never reads half.
bool appendControlLine(const std::string& controlPath, const std::string& line);
