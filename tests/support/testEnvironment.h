#pragma once
// A private HOME, XDG folders, registry root and TMPDIR for each test, so that no test touches
// the user's folders and no test sees what another one left behind.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qvtest {

// The temporary folder that stands in for HOME for the running test (outside a test: the one
// of the test program).
const std::filesystem::path& scratchHome();

// A fresh empty folder below the scratch HOME.
std::filesystem::path makeScratchDir(const std::string& name);

// The processes, other than this one and zombies, that were started with HOME in the given
// folder: programs a test started and the programs they started in turn.
std::vector<pid_t> processesOfHome(const std::filesystem::path& home);

// The process's working folder is the given one while this lives, then the one before again.
class workingFolder_t {
 public:
  explicit workingFolder_t(const std::filesystem::path& folder) : before(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~workingFolder_t() { std::filesystem::current_path(before); }
  workingFolder_t(const workingFolder_t&) = delete;
  workingFolder_t& operator=(const workingFolder_t&) = delete;

 private:
  std::filesystem::path before;
};

// Path of a fixture file in tests/data.
std::filesystem::path dataFile(const std::string& name);

// Makes the program's scratch root and registers the listener that gives each test its own
// folders and lets go of its ports; called once after the test framework is initialised.
void setUpScratchHome();
void removeScratchHome();

}  // namespace qvtest
