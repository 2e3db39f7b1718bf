#include "fileReplacement.h"

#include "textEncoding.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <stdexcept>
#include <utility>

namespace {

constexpr const char* kUnwritableText = "Unable to write to file";
// The kernel's own limit on the links one path may pass through.
constexpr int kMostLinksFollowed = 40;
constexpr int kTemporaryNameTries = 100;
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

// A new hidden file ".<name>.XXXXXX" beside the target, made with O_EXCL so that no other
// file is ever taken over; -1 when none can be made.
int createBeside(const std::string& target, mode_t mode, std::string& created) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string start =
      folderOf(target) + "/." + nameOf(target).substr(0, kMostNameBytesKept) + ".";
  for (int tries = 0; tries < kTemporaryNameTries; ++tries) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return -1;
    std::string name = start;
    for (const unsigned char r : random) name += letters[r % (sizeof letters - 1)];
    const int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor >= 0) {
      created = std::move(name);
      return descriptor;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// The rename itself reaches the disk with the folder. Nothing is undone when this fails: the
// file under the name is whole either way.
void syncFolderOf(const std::string& path) {
  const int folder = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  fsync(folder);
  close(folder);
}

}  // namespace

fileReplacement_t::fileReplacement_t(const std::wstring& path)
    : target_(linkEnd(qvplatform::utf8FromWide(path))) {
  struct stat old {};
  const bool replacing = stat(target_.c_str(), &old) == 0;
  if (replacing && !S_ISREG(old.st_mode)) failToWrite();
  // A new file gets what the umask (and a default ACL of the folder) leave of 0666, as any new
  // file does; a replaced one keeps its permissions, which it is given before any byte is in it.
  const int descriptor = createBeside(target_, replacing ? S_IRUSR | S_IWUSR : 0666, temporary_);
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

void fileReplacement_t::abandon() {
  stream_.rdbuf(nullptr);
  if (file_ != nullptr) std::fclose(std::exchange(file_, nullptr));
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

void fileReplacement_t::commit() {
  stream_.flush();
  // A failed write (a full disk) leaves the stream failed for good.
  bool whole = bool(stream_) && std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
  stream_.rdbuf(nullptr);
  whole = std::fclose(std::exchange(file_, nullptr)) == 0 && whole;
  if (!whole || rename(temporary_.c_str(), target_.c_str()) != 0) failToWrite();
  committed_ = true;
  syncFolderOf(target_);
}
