/*
 * Names become files in a per-user runtime folder, and two kinds of shared object are built on
 * them: a lock held with flock and an event reached through a Unix-domain socket. Whoever binds
 * the socket owns the event and keeps its state in memory. Others connect and send one byte, which
 * the owner collects when it next calls isSet, wait or reset.
 */
#include "namedObjects.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "monotonicClock.h"
#include "textEncoding.h"

namespace qvplatform {

std::filesystem::path runtimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return runtime;
  std::filesystem::path folder = "/tmp/qv900-" + std::to_string(getuid());
  // An existing entry is accepted here and judged by the lstat below, which does not follow a
  // symbolic link, so a link fails the folder test.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat info {};
  // Another user's folder of that name would let that user take our locks and events.
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
    return {};
  return folder;
}

std::filesystem::path namedObjectPath(const std::wstring& name, const char* suffix) {
  std::string file = utf8FromWide(name);
  for (char& c : file)
    if (c == '/' || c == '\\') c = '_';
  auto folder = runtimeFolder();
  if (folder.empty()) return {};
  return folder / (file + suffix);
}

namedLock_t::~namedLock_t() { release(); }

bool namedLock_t::tryAcquire(const std::wstring& name) {
  release();
  auto path = namedObjectPath(name, ".lock");
  if (path.empty()) return false;
  int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (file < 0) return false;
  // LOCK_NB makes a lock held elsewhere fail at once instead of blocking. The lock belongs to this
  // open file, so a second object in the same process is refused too.
  if (flock(file, LOCK_EX | LOCK_NB) != 0) {
    ::close(file);
    return false;
  }
  fd = file;
  return true;
}

void namedLock_t::release() {
  // Closing the descriptor drops the lock, but the file stays: if it were unlinked, two processes
  // could lock different files under one name.
  if (fd < 0) return;
  ::close(fd);
  fd = -1;
}

namespace {

bool toAddress(const std::filesystem::path& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // A path that exactly fills sun_path is refused too, which leaves room for the closing zero
  // byte.
  if (text.empty() || text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.data(), text.size());
  return true;
}

// A descriptor connected to the owner's socket, or -1 when nobody listens there.
int connectToOwner(const sockaddr_un& address) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

namedSystemEvent_t::~namedSystemEvent_t() { close(); }

bool namedSystemEvent_t::openOrCreate(const std::wstring& name, bool* alreadyExisted) {
  close();
  if (alreadyExisted != nullptr) *alreadyExisted = false;
  path = namedObjectPath(name, ".event");
  sockaddr_un address;
  if (path.empty() || !toAddress(path, address)) return false;
  // The first round may only find and remove a dead owner's socket file; the second can then bind
  // in its place.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int probe = connectToOwner(address);
    if (probe >= 0) {
      ::close(probe);
      if (alreadyExisted != nullptr) *alreadyExisted = true;
      return true;
    }
    // Non-blocking, so that accept4 in takeWakeUps fails when no connection is left and its loop
    // ends.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        listen(fd, 8) == 0) {
      listenFd = fd;
      signalled = false;
      return true;
    }
    // Kept before the close, which may change errno.
    int error = errno;
    ::close(fd);
    // A socket file left by an owner that died: nobody answered on it, so take its place.
    if (error != EADDRINUSE) return false;
    ::unlink(path.c_str());
  }
  return false;
}

void namedSystemEvent_t::close() {
  // Only the owner removes the socket file; an opener leaves it to the owner.
  if (listenFd >= 0) {
    ::close(listenFd);
    listenFd = -1;
    ::unlink(path.c_str());
  }
  signalled = false;
}

bool namedSystemEvent_t::set() {
  if (isOwner()) {
    signalled = true;
    return true;
  }
  sockaddr_un address;
  if (path.empty() || !toAddress(path, address)) return false;
  int fd = connectToOwner(address);
  if (fd < 0) return false;
  const char one = 1;
  bool sent = ::send(fd, &one, 1, MSG_NOSIGNAL) == 1;
  ::close(fd);
  return sent;
}

void namedSystemEvent_t::reset() {
  // Wake-ups that came before the reset are taken first, or they would set the event again at the
  // next look.
  takeWakeUps();
  signalled = false;
}

void namedSystemEvent_t::takeWakeUps() {
  if (listenFd < 0) return;
  for (;;) {
    int connection = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    // Only a byte written by an opener sets the event; a probe that only looked does not.
    pollfd readable{connection, POLLIN, 0};
    char byte = 0;
    // An opener may have connected but not yet written, so its byte gets up to 100 ms. A probe
    // closes without writing, and recv then returns 0.
    if (poll(&readable, 1, 100) > 0 && ::recv(connection, &byte, 1, 0) == 1) signalled = true;
    ::close(connection);
  }
}

bool namedSystemEvent_t::isSet() {
  takeWakeUps();
  return signalled;
}

bool namedSystemEvent_t::wait(uint32_t milliseconds) {
  if (listenFd < 0) return false;
  const uint64_t start = monotonicMilliseconds();
  for (;;) {
    if (isSet()) return true;
    uint64_t waited = monotonicMilliseconds() - start;
    if (milliseconds != 0xFFFFFFFFu && waited >= milliseconds) return false;
    // The time left is worked out anew in each round: with 500 ms asked and 120 gone, poll gets
    // 380.
    int left = milliseconds == 0xFFFFFFFFu ? -1 : static_cast<int>(milliseconds - waited);
    pollfd pending{listenFd, POLLIN, 0};
    // The result is not needed, since the loop looks again in any case; a mere probe ends the poll
    // without setting the event, and the rest of the time is then waited.
    poll(&pending, 1, left);
  }
}

}  // namespace qvplatform
