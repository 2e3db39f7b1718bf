/*
 * Finds folders from environment variables, with fixed fallbacks, and the running program from
 * /proc/self/exe. Nothing is cached, so each call sees the current environment, and no function
 * checks that the folder it returns exists.
 */
#include "userFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "textEncoding.h"

namespace qvplatform {

namespace {

// An empty path stands for unset, empty or relative, which lets callers apply their default with
// one test.
std::filesystem::path absoluteEnvFolder(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

}  // namespace

std::filesystem::path homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may return -1 when the system states no limit, hence the fixed size. The entry's
  // strings live in this buffer, so the folder is copied into the returned path before the buffer
  // goes.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr)
    return found->pw_dir;
  return {};
}

std::filesystem::path configHomeFolder() {
  auto folder = absoluteEnvFolder("XDG_CONFIG_HOME");
  return folder.empty() ? homeFolder() / ".config" : folder;
}

std::vector<std::filesystem::path> configSystemFolders() {
  std::vector<std::filesystem::path> folders;
  const char* value = std::getenv("XDG_CONFIG_DIRS");
  const std::string list = value != nullptr ? value : "";
  // Empty and relative entries are skipped: "/a:rel:/b" yields /a and /b. Without a further ':'
  // end becomes the list's size, and the step past it ends the loop.
  for (size_t at = 0; at <= list.size();) {
    const size_t end = std::min(list.find(':', at), list.size());
    if (end > at && list[at] == '/') folders.emplace_back(list.substr(at, end - at));
    at = end + 1;
  }
  if (folders.empty()) folders.emplace_back("/etc/xdg");
  return folders;
}

std::filesystem::path dataHomeFolder() {
  auto folder = absoluteEnvFolder("XDG_DATA_HOME");
  return folder.empty() ? homeFolder() / ".local" / "share" : folder;
}

std::filesystem::path temporaryFolder() {
  const char* value = std::getenv("TMPDIR");
  if (value != nullptr && value[0] != '\0') return value;
  return "/tmp";
}

std::filesystem::path programFile() {
  // The error_code overload reports failure without throwing; the folder and base name derived
  // from the path are then empty too.
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

std::filesystem::path programFolder() { return programFile().parent_path(); }

std::wstring programBaseName() { return wideFromUtf8(programFile().filename().string()); }

}  // namespace qvplatform
