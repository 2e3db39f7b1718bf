#pragma once
// The files a process holds open in a folder, as /proc shows them: a file being written is
// seen there before it has a name (O_TMPFILE) as well as after.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qvtest {

struct openFile_t {
  ino_t inode = 0;
  uintmax_t size = 0;
};

// The regular files of the folder itself that the process holds open; none when the folder or
// the process is gone.
inline std::vector<openFile_t> filesOpenIn(pid_t pid, const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::vector<openFile_t> found;
  std::error_code error;
  const std::string start = fs::canonical(folder, error).string() + "/";
  if (error) return found;
  fs::directory_iterator descriptor(fs::path("/proc") / std::to_string(pid) / "fd", error);
  for (; !error && descriptor != fs::directory_iterator(); descriptor.increment(error)) {
    std::error_code unreadable;
    // A file without a name reads as "<folder>/#<inode> (deleted)".
    const std::string target = fs::read_symlink(descriptor->path(), unreadable).string();
    struct stat info {};
    if (unreadable || target.rfind(start, 0) != 0 ||
        target.find('/', start.size()) != std::string::npos ||
        stat(descriptor->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode))
      continue;
    found.push_back({info.st_ino, uintmax_t(info.st_size)});
  }
  return found;
}

}  // namespace qvtest
