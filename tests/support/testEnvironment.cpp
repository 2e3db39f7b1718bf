#include "testEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace qvtest {

namespace {

std::filesystem::path g_root;
std::filesystem::path g_home;
int g_testCounter = 0;
int g_scratchCounter = 0;

// Points HOME, the XDG folders, the registry root and TMPDIR into the given folder.
void enterHome(const std::filesystem::path& home) {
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
  auto runtime = sub("runtime");
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("QV_REGISTRY_DIR", sub("registry").c_str(), 1);
  setenv("TMPDIR", sub("tmp").c_str(), 1);
}

// Work outside a test (suite set-up and tear-down) runs in the program's own home.
std::filesystem::path programHome() { return g_root / "program"; }

class freshHomePerTest_t : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override {
    enterHome(g_root / ("test-" + std::to_string(++g_testCounter)));
  }
  void OnTestEnd(const testing::TestInfo&) override {
    std::error_code ignored;
    std::filesystem::remove_all(g_home, ignored);
    enterHome(programHome());
  }
};

}  // namespace

const std::filesystem::path& scratchHome() { return g_home; }

void setUpScratchHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch root");
  g_root = pattern;
  enterHome(programHome());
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
  auto p = g_home / "scratch" / (name + "-" + std::to_string(++g_scratchCounter));
  std::filesystem::create_directories(p);
  return p;
}

std::filesystem::path dataFile(const std::string& name) {
  return std::filesystem::path(QV_TEST_DATA_DIR_STRING) / name;
}

}  // namespace qvtest
