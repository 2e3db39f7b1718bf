/*
 * Lists the share folder once, collects the marked regular files that are old and unused, and
 * deletes them by name after the listing is closed. Listing, checks and deletion all go through
 * one opened folder.
 */
#include "staleUploads.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "textEncoding.h"

std::vector<std::wstring> removeStaleUploads(const std::wstring& shareFolder,
                                             const std::set<std::wstring>& inUse, int64_t nowSeconds) {
  std::vector<std::wstring> removed;
  // The share itself may be a link its user made; what others put in it is never followed.
  const int folder = ::open(qvplatform::utf8FromWide(shareFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return removed;
  // closedir closes the descriptor it was given, so the listing gets a duplicate and folder stays
  // open for fstatat and unlinkat.
  const int listing = ::dup(folder);
  DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (entries == nullptr) {
    if (listing >= 0) ::close(listing);
    ::close(folder);
    return removed;
  }
  const std::string mark = qvplatform::utf8FromWide(kUploadFileMark);
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string name = entry->d_name;
    if (name.find(mark) == std::string::npos) continue;
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    // Exactly 86,400 seconds is already stale; a time in the future gives a negative age and is
    // kept.
    if (nowSeconds - static_cast<int64_t>(info.st_mtime) < staleUploadSeconds) continue;
    // Paths are compared as text, so inUse must spell the folder just as shareFolder does.
    if (inUse.count(shareFolder + L"/" + qvplatform::wideFromUtf8(name)) != 0) continue;
    stale.push_back(name);
  }
  ::closedir(entries);
  for (const std::string& name : stale)
    if (::unlinkat(folder, name.c_str(), 0) == 0) removed.push_back(qvplatform::wideFromUtf8(name));
  ::close(folder);
  return removed;
}
