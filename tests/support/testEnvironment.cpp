/*
 * Gives each test a home folder of its own below one temporary root, by setting environment
 * variables that this process and the programs it starts read. setUpScratchHome makes the root,
 * enters the program's own home and registers a listener, which enters a numbered home when a test
 * starts and clears it away when the test ends. The home in force is kept in g_home, which
 * scratchHome and makeScratchDir read, so setUpScratchHome has to run before either is used.
 */
#include "testEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>
#include <unistd.h>

#include "testPorts.h"

namespace qvtest {

namespace {

std::filesystem::path g_root;
std::filesystem::path g_home;
int g_testCounter = 0;
int g_scratchCounter = 0;

// Points HOME, the XDG folders, the registry root and TMPDIR into the given folder.
void enterHome(const std::filesystem::path& home) {
  // Set before anything else, because sub builds its paths from g_home.
  g_home = home;
  const auto sub = [](const char* name) {
    auto p = g_home / name;
    std::filesystem::create_directories(p);
    return p.string();
  };
  std::filesystem::create_directories(g_home);
  setenv("HOME", g_home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", sub(".config").c_str(), 1);
  setenv("XDG_DATA_HOME", sub(".local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", sub(".cache").c_str(), 1);
  setenv("XDG_STATE_HOME", sub(".local/state").c_str(), 1);
  // The system's configuration folders too: an installed system's files there (the link
  // server's autostart entry) would change what a test sees.
  setenv("XDG_CONFIG_DIRS", sub("xdg").c_str(), 1);
  auto runtime = sub("runtime");
  // The XDG specification wants the runtime folder open to its owner alone.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("QV_REGISTRY_DIR", sub("registry").c_str(), 1);
  setenv("TMPDIR", sub("tmp").c_str(), 1);
}

}  // namespace

std::vector<pid_t> processesOfHome(const std::filesystem::path& home) {
  std::vector<pid_t> found;
  const std::string wanted = "HOME=" + home.string();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = pid_t(std::stol(name));
    if (pid == getpid()) continue;
    // A process that has ended or belongs to another user gives an empty text here, which matches
    // nothing.
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
    bool ours = false;
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\0', at);
      // The whole entry is compared, so a search for the home test-1 does not also find the
      // processes of test-10.
      if (text.compare(at, (end == std::string::npos ? text.size() : end) - at, wanted) == 0) ours = true;
      if (end == std::string::npos) break;
      at = end + 1;
    }
    if (!ours) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string statText;
    std::getline(stat, statText);
    // The program name stands in parentheses and may itself hold spaces or a closing one, so the
    // last one is sought; the state letter comes two characters after it.
    const size_t close = statText.rfind(')');
    if (close != std::string::npos && close + 2 < statText.size() && statText[close + 2] == 'Z') continue;
    found.push_back(pid);
  }
  return found;
}

namespace {

// A program that a test's program started (the link server the workbench starts, say) may
// outlive the test's own stop of its parent: it is ended here, by its pid, before its home goes.
void stopProcessesOfHome(const std::filesystem::path& home) {
  std::vector<pid_t> left = processesOfHome(home);
  if (left.empty()) return;
  for (pid_t pid : left) kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Each pass scans afresh, so a process started in the meantime is found too, and what the last
  // scan found is killed below.
  while (!(left = processesOfHome(home)).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (pid_t pid : left) kill(pid, SIGKILL);
}

// Work outside a test (suite set-up and tear-down) runs in the program's own home.
std::filesystem::path programHome() { return g_root / "program"; }

class freshHomePerTest_t : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override {
    enterHome(g_root / ("test-" + std::to_string(++g_testCounter)));
  }
  void OnTestEnd(const testing::TestInfo&) override {
    // The processes go first: they may still use the ports and write into the folder that are
    // given up next.
    stopProcessesOfHome(g_home);
    releaseTestPorts();
    std::error_code ignored;
    std::filesystem::remove_all(g_home, ignored);
    enterHome(programHome());
  }
};

}  // namespace

const std::filesystem::path& scratchHome() { return g_home; }

void setUpScratchHome() {
  // Read before enterHome points TMPDIR into the scratch root; mkdtemp then replaces the X letters
  // in place.
  std::string pattern = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch root");
  g_root = pattern;
  enterHome(programHome());
  // The listener list takes ownership of the object and deletes it.
  testing::UnitTest::GetInstance()->listeners().Append(new freshHomePerTest_t);
}

void removeScratchHome() {
  if (g_root.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
  g_root.clear();
  g_home.clear();
}

std::filesystem::path makeScratchDir(const std::string& name) {
  // The counter runs on through all tests, so the same name asked for twice gives two folders.
  auto p = g_home / "scratch" / (name + "-" + std::to_string(++g_scratchCounter));
  std::filesystem::create_directories(p);
  return p;
}

std::filesystem::path dataFile(const std::string& name) {
  return std::filesystem::path(QV_TEST_DATA_DIR_STRING) / name;
}

}  // namespace qvtest
