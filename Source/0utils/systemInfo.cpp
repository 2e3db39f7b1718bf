/*
 * Answers questions about the computer, the user, the system's folders and the last error with
 * POSIX and glibc calls, returning wide strings. What can't be found comes back empty.
 */
#include "systemInfo.h"

#include <dlfcn.h>
#include <link.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "textEncoding.h"
#include "textUtilities.h"
#include "userFolders.h"

namespace {

// The NetBIOS name length the system's computer names are limited to.
constexpr size_t kComputerNameLength = 15;

std::wstring wideOfPath(const std::filesystem::path& path) {
  return qvplatform::wideFromUtf8(path.string());
}

}  // namespace

std::wstring getComputerName() {
  char host[256] = {};
  // The zeroed last byte is kept out of the call, so the name stays terminated even if cut.
  if (gethostname(host, sizeof host - 1) != 0) return {};
  std::string name(host);
  name = name.substr(0, name.find('.'));
  std::wstring wide = qvplatform::wideFromUtf8(name);
  return toUpper(wide.substr(0, kComputerNameLength));
}

std::wstring getUserName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may return -1 for no fixed limit, hence the size of 16384.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // The effective user's account entry comes first; the USER variable is only the fallback.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return qvplatform::wideFromUtf8(found->pw_name);
  if (const char* user = std::getenv("USER"); user != nullptr)
    return qvplatform::wideFromUtf8(user);
  return {};
}

std::wstring getWindowsFolder() { return L"/usr/bin"; }

std::wstring getSystemFolder() {
  // RTLD_NOLOAD finds the C library only if it is already loaded, and its path gives the folder.
  // The handle still counts as a reference, so dlclose must follow.
  void* library = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (library == nullptr) return {};
  link_map* map = nullptr;
  std::wstring folder;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr)
    folder = wideOfPath(std::filesystem::path(map->l_name).parent_path());
  dlclose(library);
  return folder;
}

std::wstring getSpecialFolder(int folderId) {
  switch (folderId) {
    case CSIDL_APPDATA:
      return wideOfPath(qvplatform::configHomeFolder());
    case CSIDL_LOCAL_APPDATA:
      return wideOfPath(qvplatform::dataHomeFolder());
    case CSIDL_PERSONAL:
      return wideOfPath(qvplatform::homeFolder());
    default:
      return {};
  }
}

std::wstring getLastErrorText() {
  // errno is saved before later calls can change it.
  const int error = errno;
  char buffer[1024];
  // The GNU strerror_r returns the text and may leave the buffer unused, so its result is what
  // counts.
  return qvplatform::wideFromUtf8(strerror_r(error, buffer, sizeof buffer));
}
