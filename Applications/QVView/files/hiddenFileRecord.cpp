#include "hiddenFileRecord.h"

#include "fileSteps.h"
#include "userFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Another program may fill the folder: one save reads no further than this.
constexpr int kMostEntriesLooked = 4096;
// Two paths and two numbers; a longer file is no record.
constexpr size_t kMostRecordBytes = 2 * PATH_MAX + 64;
constexpr int kRecordMakingTries = 3;

struct recorded_t {
  std::string job;
  std::string hidden;
  dev_t device = 0;
  ino_t inode = 0;
};

// The records of one job begin alike (FNV-1a of its path), so that a save opens only those.
std::string recordNameStart(const std::string& job) {
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : job) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(text) + ".";
}

// NUL after each field: a path may hold any other byte.
std::string recordText(const recorded_t& record) {
  std::string text;
  for (const std::string& field : {record.job, record.hidden, std::to_string(record.device),
                                   std::to_string(record.inode)}) {
    text += field;
    text += '\0';
  }
  return text;
}

template <class number_t>
bool parseNumber(const std::string& text, number_t& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && !text.empty();
}

std::optional<recorded_t> parseRecord(std::string_view text) {
  std::vector<std::string> fields;
  while (!text.empty()) {
    const size_t end = text.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    fields.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  recorded_t record;
  if (fields.size() != 4 || !parseNumber(fields[2], record.device) ||
      !parseNumber(fields[3], record.inode))
    return std::nullopt;
  record.job = std::move(fields[0]);
  record.hidden = std::move(fields[1]);
  return record;
}

std::optional<recorded_t> readRecord(int descriptor) {
  std::string text(kMostRecordBytes + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t read = pread(descriptor, text.data() + got, text.size() - got, off_t(got));
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) break;
    got += size_t(read);
  }
  if (got > kMostRecordBytes) return std::nullopt;
  text.resize(got);
  return parseRecord(text);
}

// The name still leads to the file that is open: nobody removed or replaced it meanwhile.
bool stillNamed(int descriptor, const fs::path& path) {
  struct stat opened {};
  struct stat named {};
  return fstat(descriptor, &opened) == 0 && lstat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Only at a hidden name of the job's own folder, and only the very file the save made.
void removeIfStillTheSame(const recorded_t& record) {
  const fs::path hidden(record.hidden);
  if (hidden.parent_path() != fs::path(record.job).parent_path() ||
      !hidden.filename().string().starts_with('.'))
    return;
  struct stat info {};
  if (lstat(hidden.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      info.st_dev == record.device && info.st_ino == record.inode)
    unlink(hidden.c_str());
}

void removeIfEnded(const fs::path& record, const std::string& job) {
  // Never blocks: not on a lock, nor on a pipe someone put under a record's name.
  const int descriptor = open(record.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (descriptor < 0) return;
  struct stat info {};
  if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
      flock(descriptor, LOCK_EX | LOCK_NB) == 0 && stillNamed(descriptor, record)) {
    const std::optional<recorded_t> recorded = readRecord(descriptor);
    // A record cut short names no file that could be proved the save's own.
    if (!recorded || recorded->job == job) {
      if (recorded) removeIfStillTheSame(*recorded);
      unlink(record.c_str());
    }
  }
  close(descriptor);
}

}  // namespace

fs::path hiddenFileRecordsFolder() {
  return qvplatform::configHomeFolder() / "Orvanta" / "QVview" / "Saves in progress";
}

hiddenFileRecord_t::hiddenFileRecord_t(fs::path folder, std::string job)
    : folder_(std::move(folder)), job_(std::move(job)) {}

hiddenFileRecord_t::~hiddenFileRecord_t() { remove(); }

bool hiddenFileRecord_t::prepare() {
  if (descriptor_ >= 0) return true;
  if (folder_.empty()) return false;
  std::error_code ignored;
  fs::create_directories(folder_.parent_path(), ignored);
  // The records name the user's files: for the user's eyes only.
  mkdir(folder_.c_str(), S_IRWXU);
  const std::string start = (folder_ / recordNameStart(job_)).string();
  for (int tries = 0; tries < kRecordMakingTries; ++tries) {
    std::string made;
    const int descriptor = onAFreeName(start, [](const std::string& name) {
      return open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    }, made);
    if (descriptor < 0) return false;
    // Another save may take the new, still empty record for one of a save that ended, and
    // remove it, before it is locked here: then another is made.
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0 && stillNamed(descriptor, made)) {
      descriptor_ = descriptor;
      path_ = std::move(made);
      syncFolder(folder_.string());
      return true;
    }
    close(descriptor);
  }
  return false;
}

bool hiddenFileRecord_t::keep(const std::string& hidden, dev_t device, ino_t inode) {
  if (!prepare()) return false;
  const std::string text = recordText({job_, hidden, device, inode});
  // Written, the record outlives a kill; flushed, the power going.
  return pwrite(descriptor_, text.data(), text.size(), 0) == ssize_t(text.size()) &&
         ftruncate(descriptor_, off_t(text.size())) == 0 && fdatasync(descriptor_) == 0;
}

void hiddenFileRecord_t::remove() {
  if (descriptor_ < 0) return;
  // Gone before the lock is let go: no other save ever reads it as one that ended.
  unlink(path_.c_str());
  close(std::exchange(descriptor_, -1));
}

void removeLeftoversOfEndedSaves(const fs::path& folder, const std::string& job) {
  if (folder.empty()) return;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  const std::string start = recordNameStart(job);
  int looked = 0;
  for (const dirent* entry; looked < kMostEntriesLooked && (entry = readdir(listing)) != nullptr;
       ++looked)
    if (std::string_view(entry->d_name).starts_with(start)) removeIfEnded(folder / entry->d_name, job);
  closedir(listing);
}
