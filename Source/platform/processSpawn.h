#pragma once
// Starting another program from an argument vector: never through a shell, never waiting.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace qvplatform {

// Starts the program (looked up in PATH when it holds no "/") with argv[0] = program and the
// arguments after it, each passed as it stands. The child inherits no descriptor beyond its
// standard ones. Hidden: its standard input, output and error are one unlinked temporary
// file (/dev/null when none can be made). A detached thread waits for the child, so it never
// lingers as a zombie. Returns the child's pid, or -1 with errno set.
pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                   bool hidden);

// The same, started in the folder (the caller's own when empty). onExit, when given, runs on
// the thread that reaps the child, with its exit code (128 + the signal that ended it).
pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                   bool hidden, const std::string& folder, std::function<void(int)> onExit);

// As spawnProgram, with the child's standard input (childDescriptor 0) or output (1) a pipe
// whose other end comes back in ourEnd (close-on-exec); its other standard descriptors are
// /dev/null. The caller reaps the child (waitpid, or reapChildLater).
pid_t spawnProgramWithPipe(const std::string& program, const std::vector<std::string>& arguments,
                           int childDescriptor, int& ourEnd);
// A detached thread waits for the child, so that it never lingers as a zombie.
void reapChildLater(pid_t pid);

}  // namespace qvplatform
