/*
 * Stores an archive's bytes in memory or on disk. A memory file either grows its own block or
 * reads bytes it was attached to, and an attached one refuses writes. A disk file opened for
 * reading takes in the whole content at once and serves it from memory, while one opened for
 * writing passes each write straight to the descriptor and keeps nothing for contents().
 */
#include "archiveFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "textEncoding.h"

namespace {
// The memory file grows in steps of this many bytes.
constexpr size_t kGrowStep = 1024;
}  // namespace

memoryFile_t::memoryFile_t() = default;

memoryFile_t::memoryFile_t(const uint8_t* bytes, size_t count)
    : attached_(bytes), attachedCount_(count) {
  // An attached file is never null so that isAttached() tells the two kinds apart.
  static const uint8_t none = 0;
  if (attached_ == nullptr) {
    attached_ = &none;
    attachedCount_ = 0;
  }
}

bool memoryFile_t::write(const uint8_t* bytes, size_t count) {
  if (isAttached()) return false;
  if (count == 0) return true;
  if (block_.size() + count > block_.capacity()) {
    // Steps of 1024 bytes at least, doubling beyond that so large messages stay linear.
    size_t wanted = block_.size() + count;
    // A full block of 1024 bytes given 100 more goes to 2048; an empty one given 3000 goes to
    // 3072, the next multiple of 1024.
    wanted = std::max(wanted, block_.capacity() * 2);
    wanted = (wanted + kGrowStep - 1) / kGrowStep * kGrowStep;
    block_.reserve(wanted);
  }
  block_.insert(block_.end(), bytes, bytes + count);
  return true;
}

std::span<const uint8_t> memoryFile_t::contents() const {
  if (isAttached()) return {attached_, attachedCount_};
  return {block_.data(), block_.size()};
}

std::vector<uint8_t> memoryFile_t::detach() {
  std::vector<uint8_t> block;
  block.swap(block_);
  return block;
}

diskFile_t::~diskFile_t() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::unique_ptr<diskFile_t> diskFile_t::openForWriting(const std::wstring& name, bool create) {
  const std::string path = qvplatform::utf8FromWide(name);
  int flags = O_WRONLY | O_CLOEXEC;
  if (create) flags |= O_CREAT | O_TRUNC;
  const int descriptor = ::open(path.c_str(), flags, 0666);
  if (descriptor < 0) return nullptr;
  return std::unique_ptr<diskFile_t>(new diskFile_t(descriptor));
}

std::unique_ptr<diskFile_t> diskFile_t::openForReading(const std::wstring& name) {
  const std::string path = qvplatform::utf8FromWide(name);
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  // From here the object owns the descriptor, so each early return below closes it.
  std::unique_ptr<diskFile_t> file(new diskFile_t(descriptor));
  struct stat info {};
  // Message lengths are 32-bit, so a larger file cannot be an archive of this system.
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > INT32_MAX) {
    return nullptr;
  }
  file->contents_.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < file->contents_.size()) {
    const ssize_t got =
        ::read(descriptor, file->contents_.data() + done, file->contents_.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return nullptr;
    if (got == 0) break;  // the file shrank since fstat
    done += static_cast<size_t>(got);
  }
  file->contents_.resize(done);
  return file;
}

// The system may take fewer bytes than asked, so the rest is offered again until none is left. On
// failure the bytes already taken stay in the file.
bool diskFile_t::write(const uint8_t* bytes, size_t count) {
  if (descriptor_ < 0) return false;
  while (count > 0) {
    const ssize_t put = ::write(descriptor_, bytes, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    count -= static_cast<size_t>(put);
  }
  return true;
}

std::span<const uint8_t> diskFile_t::contents() const {
  return {contents_.data(), contents_.size()};
}

// The descriptor is forgotten even when closing fails, so the destructor cannot close a number the
// system may have given to another file since. A second call returns false.
bool diskFile_t::close() {
  if (descriptor_ < 0) return false;
  const int result = ::close(descriptor_);
  descriptor_ = -1;
  return result == 0;
}
