#include "testEnvironment.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace qvtest {

namespace {
std::filesystem::path g_home;
int g_counter = 0;
}  // namespace

const std::filesystem::path& scratchHome() { return g_home; }

void setUpScratchHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch HOME");
  g_home = pattern;
  const auto sub = [](const char* name) {
    auto p = g_home / name;
    std::filesystem::create_directories(p);
    return p.string();
  };
  setenv("HOME", g_home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", sub(".config").c_str(), 1);
  setenv("XDG_DATA_HOME", sub(".local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", sub(".cache").c_str(), 1);
  auto runtime = sub("runtime");
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("QV_REGISTRY_DIR", sub("registry").c_str(), 1);
  setenv("TMPDIR", sub("tmp").c_str(), 1);
}

void removeScratchHome() {
  if (g_home.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(g_home, ec);
  g_home.clear();
}

std::filesystem::path makeScratchDir(const std::string& name) {
  auto p = g_home / "scratch" / (name + "-" + std::to_string(++g_counter));
  std::filesystem::create_directories(p);
  return p;
}

std::filesystem::path dataFile(const std::string& name) {
  return std::filesystem::path(QV_TEST_DATA_DIR_STRING) / name;
}

}  // namespace qvtest
