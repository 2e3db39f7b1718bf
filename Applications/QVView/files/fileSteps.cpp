/*
 * Finds an unused file name by trying random ones, and flushes a folder's entries to the disk.
 */
#include "fileSteps.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

constexpr int kMostTries = 100;

}  // namespace

int onAFreeName(const std::string& start, const std::function<int(const std::string&)>& step,
                std::string& taken) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int tries = 0; tries < kMostTries; ++tries) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return -1;
    std::string name = start;
    // The array's size counts its closing null, so the divisor is 62: byte 63 gives index 1, "B".
    for (const unsigned char r : random) name += letters[r % (sizeof letters - 1)];
    const int result = step(name);
    if (result >= 0) {
      taken = std::move(name);
      return result;
    }
    // Relies on the step leaving errno as its failing call set it; only a name collision earns
    // another try.
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

void syncFolder(const std::string& folder) {
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  fsync(descriptor);
  close(descriptor);
}
