#include "fileReplacement.h"

#include "fileSteps.h"
#include "textEncoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace {

constexpr const char* kUnwritableText = "Unable to write to file";
// The kernel's own limit on the links one path may pass through.
constexpr int kMostLinksFollowed = 40;
// Room for the dot and the random tail within the longest file name.
constexpr size_t kMostNameBytesKept = NAME_MAX - 16;

[[noreturn]] void failToWrite() { throw std::runtime_error(kUnwritableText); }

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a write through the path reaches: its symbolic links followed to their end, which
// need not exist yet.
std::string linkEnd(std::string path) {
  for (int passed = 0; passed < kMostLinksFollowed; ++passed) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || size_t(length) >= target.size()) failToWrite();
    target.resize(size_t(length));
    path = target.front() == '/' ? target : folderOf(path) + "/" + target;
  }
  failToWrite();
}

// One path for one file, whatever folder the program runs in: the records of other processes
// name it so.
std::string absolutePath(const std::string& path) {
  char* folder = realpath(folderOf(path).c_str(), nullptr);
  if (folder == nullptr) failToWrite();
  const std::string absolute = std::string(folder) + (folder[1] == '\0' ? "" : "/") + nameOf(path);
  std::free(folder);
  return absolute;
}

// ".<name>." beside the target, for the random tail.
std::string hiddenNameStart(const std::string& target) {
  return folderOf(target) + "/." + nameOf(target).substr(0, kMostNameBytesKept) + ".";
}

std::string descriptorPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// A new file of the target's folder that has no name, so that nothing is left of it when the
// save stops before its end; -1 with errno when none can be made.
int openUnnamedBeside(const std::string& target, mode_t mode) {
  const int descriptor = open(folderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (descriptor < 0) return -1;
  // It is named through /proc: without /proc it never could be.
  if (access(descriptorPath(descriptor).c_str(), F_OK) != 0) {
    close(descriptor);
    errno = EOPNOTSUPP;
    return -1;
  }
  return descriptor;
}

// What a file system (or a kernel) that cannot make unnamed files answers.
bool unnamedFilesUnsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace

fileReplacement_t::fileReplacement_t(const std::wstring& path,
                                     const replacementSettings_t& settings)
    : target_(absolutePath(linkEnd(qvplatform::utf8FromWide(path)))),
      record_(settings.recordsFolder, target_) {
  struct stat old {};
  const bool replacing = stat(target_.c_str(), &old) == 0;
  if (replacing && !S_ISREG(old.st_mode)) failToWrite();
  removeLeftoversOfEndedSaves(settings.recordsFolder, target_);
  // A new file gets what the umask (and a default ACL of the folder) leave of 0666, as any new
  // file does; a replaced one keeps its permissions, which it is given before any byte is in it.
  const mode_t mode = replacing ? S_IRUSR | S_IWUSR : 0666;
  int descriptor = settings.unnamedFileFirst ? openUnnamedBeside(target_, mode) : -1;
  if (descriptor < 0 && (!settings.unnamedFileFirst || unnamedFilesUnsupported(errno)))
    descriptor = createHidden(mode);
  if (descriptor < 0) failToWrite();
  if ((replacing && fchmod(descriptor, old.st_mode & 07777) != 0) ||
      (file_ = fdopen(descriptor, "wb")) == nullptr) {
    close(descriptor);
    abandon();
    failToWrite();
  }
  buffer_ = std::make_unique<basic_longname_filebuf<char>>(file_);
  stream_.rdbuf(buffer_.get());
}

fileReplacement_t::~fileReplacement_t() {
  if (!committed_) abandon();
}

// Made with O_EXCL, so that no other file is ever taken over, and recorded before any byte is
// in it; -1 when none can be made.
int fileReplacement_t::createHidden(mode_t mode) {
  // The slow steps of the record come first: a save stopped between the file's making and its
  // record has a few microseconds to be stopped in.
  record_.prepare();
  const int descriptor = onAFreeName(hiddenNameStart(target_), [mode](const std::string& name) {
    return open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  }, hidden_);
  struct stat made {};
  if (descriptor >= 0 && fstat(descriptor, &made) == 0) record_.keep(hidden_, made.st_dev, made.st_ino);
  return descriptor;
}

// The whole file gets a hidden name, recorded before the name exists: a name cannot be linked
// over another, so the rename that follows puts it in place.
bool fileReplacement_t::nameTheUnnamedFile() {
  const int descriptor = fileno(file_);
  struct stat made {};
  if (fstat(descriptor, &made) != 0) return false;
  const std::string unnamed = descriptorPath(descriptor);
  return onAFreeName(hiddenNameStart(target_), [&](const std::string& name) {
    record_.keep(name, made.st_dev, made.st_ino);
    return linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
  }, hidden_) >= 0;
}

void fileReplacement_t::abandon() {
  stream_.rdbuf(nullptr);
  if (file_ != nullptr) std::fclose(std::exchange(file_, nullptr));
  if (!hidden_.empty()) unlink(hidden_.c_str());
  record_.remove();
}

void fileReplacement_t::commit() {
  stream_.flush();
  // A failed write (a full disk) leaves the stream failed for good.
  bool whole = bool(stream_) && std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
  if (whole && hidden_.empty()) whole = nameTheUnnamedFile();
  stream_.rdbuf(nullptr);
  whole = std::fclose(std::exchange(file_, nullptr)) == 0 && whole;
  if (!whole || rename(hidden_.c_str(), target_.c_str()) != 0) failToWrite();
  committed_ = true;
  // The rename itself reaches the disk with the folder; nothing is undone when that fails.
  syncFolder(folderOf(target_));
  record_.remove();
}
