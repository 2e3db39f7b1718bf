/*
 * Names the daily logs, finds the oldest day they reach back to, and prepares the file that goes
 * out with a mail. The text functions are pure and use fixed English month names. makeMailCopy
 * copies a log into a fresh folder under Tmp and reports failure in the returned record, not by an
 * exception of its own. removeOldMailCopies later finds those folders by the name prefix both
 * functions share, so the prefix must stay the same for the two.
 */
#include "machineLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "textEncoding.h"

namespace {

const std::array<const wchar_t*, 12> logMonthNames = {
    L"January", L"February", L"March",     L"April",   L"May",      L"June",
    L"July",    L"August",   L"September", L"October", L"November", L"December"};

// A month outside 1 to 12 gives an empty text, so a bad day leaves a gap in a name and never reads
// past the table.
const wchar_t* logMonthName(int month) {
  return month >= 1 && month <= 12 ? logMonthNames[static_cast<size_t>(month - 1)] : L"";
}

std::wstring logTwoDigits(int value) {
  // The second remainder lifts negative values into 0 to 99: 2009 gives 09, and -1 gives 99.
  // Without it the digits below would be computed from a negative number.
  const int v = ((value % 100) + 100) % 100;
  return std::wstring(1, static_cast<wchar_t>(L'0' + v / 10)) +
         static_cast<wchar_t>(L'0' + v % 10);
}

const char* const mailCopyFolderPrefix = "mail-";
constexpr std::time_t mailCopyLifeSeconds = 24 * 60 * 60;

std::wstring mailCopyErrorText(int error) { return qvplatform::wideFromUtf8(std::strerror(error)); }

}  // namespace

std::optional<std::time_t> fileCreationTime(const std::filesystem::path& path) {
  struct statx info {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0)
    return std::nullopt;
  // The call can succeed without a birth time; the returned mask tells whether the field was
  // filled in, so it is tested before the field is used.
  if ((info.stx_mask & STATX_BTIME) != 0) return static_cast<std::time_t>(info.stx_btime.tv_sec);
  return static_cast<std::time_t>(info.stx_mtime.tv_sec);
}

std::wstring dailyLogName(const logDay_t& day) {
  return logTwoDigits(day.day) + std::wstring(logMonthName(day.month)).substr(0, 3) +
         logTwoDigits(day.year) + L".LOG";
}

std::wstring logSizeText(uint64_t size) {
  // Only the low 32 bits count, so a file of 4 GB plus 2048 bytes shows as 2KB. The quotient is at
  // most 4194303 and fits the signed type.
  const uint32_t low = static_cast<uint32_t>(size);
  return L"Log Size: " + std::to_wstring(static_cast<int32_t>(low / 1024)) + L"KB";
}

std::wstring mailSubject(int32_t machineNumber) {
  return L"Machine #" + std::to_wstring(machineNumber) + L" Log";
}

std::wstring mailBody(const logDay_t& day) {
  return L"Attached file: Machine log for " + std::wstring(logMonthName(day.month)) + L" " +
         logTwoDigits(day.day) + L", " + std::to_wstring(day.year);
}

bool isUsableMailAddress(const std::wstring& address) {
  return !address.empty() && address.front() != L'-';
}

logDay_t oldestLogDay(const std::filesystem::path& folder, const logDay_t& today,
                      const creationTimeSource_t& creationTime) {
  // Starting from today makes it the answer for an empty or unreadable folder, and keeps files
  // dated later from moving the result.
  logDay_t oldest = today;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    // The match is case-sensitive, as dailyLogName writes the ending: "05Mar09.LOG" is taken,
    // "05Mar09.log" is passed over.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".LOG") != 0) continue;
    const std::optional<std::time_t> made =
        creationTime ? creationTime(it->path()) : fileCreationTime(it->path());
    // A file whose time cannot be had is skipped, so one bad entry does not end the search.
    if (!made) continue;
    std::tm local{};
    if (localtime_r(&*made, &local) == nullptr) continue;
    // tm counts years from 1900 and months from 0: 109 and 2 become 2009 and 3. The comparison
    // below then goes by year, month and day, in the order of logDay_t's fields.
    const logDay_t day{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    if (day < oldest) oldest = day;
  }
  return oldest;
}

mailCopy_t makeMailCopy(const std::filesystem::path& baseFolder, int32_t machineNumber,
                        const std::filesystem::path& logPath) {
  mailCopy_t copy;
  const std::filesystem::path tmp = baseFolder / "Tmp";
  std::error_code made;
  std::filesystem::create_directories(tmp, made);
  if (made) {
    copy.error = mailCopyErrorText(made.value());
    return copy;
  }
  // mkdtemp overwrites the six X characters in place, so it needs a writable string, and the
  // folder name is complete only after the call. It creates the folder for this user alone.
  std::string folder = (tmp / (std::string(mailCopyFolderPrefix) + "XXXXXX")).string();
  if (mkdtemp(folder.data()) == nullptr) {
    copy.error = mailCopyErrorText(errno);
    return copy;
  }
  const std::filesystem::path target =
      std::filesystem::path(folder) /
      (std::to_string(machineNumber) + "_" + logPath.stem().string() + ".LOG");
  const int in = open(logPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    copy.error = mailCopyErrorText(errno);
    return copy;
  }
  const int out =
      open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    // errno is turned into text before close, which could change it.
    copy.error = mailCopyErrorText(errno);
    close(in);
    return copy;
  }
  char buffer[65536];
  int failure = 0;
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    // write may take fewer bytes than asked, so the rest is offered again from where it stopped:
    // of 65536 bytes with 40000 taken, the next call gets 25536.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(out, buffer + done, static_cast<size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        failure = errno;
        break;
      }
      done += put;
    }
    if (failure != 0) break;
  }
  close(in);
  // close can be the first to report a failed write, so its result counts too, but an earlier
  // failure keeps its own text.
  if (close(out) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    std::error_code ignored;
    // A partial file must not be mailed. Its folder stays behind, with the prefix that
    // removeOldMailCopies looks for.
    std::filesystem::remove(target, ignored);
    copy.error = mailCopyErrorText(failure);
    return copy;
  }
  // Set only after everything was written and closed, so a path that is not empty stands for a
  // whole copy.
  copy.path = target;
  return copy;
}

void removeOldMailCopies(const std::filesystem::path& baseFolder, std::time_t now) {
  const std::filesystem::path tmp = baseFolder / "Tmp";
  std::error_code error;
  for (std::filesystem::directory_iterator it(tmp, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(mailCopyFolderPrefix, 0) != 0) continue;
    struct stat info {};
    // Only our own folders, never what a link points at.
    if (lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != geteuid())
      continue;
    // The age is that of the folder's last change, which creating the copy in it sets. At exactly
    // 86400 seconds it is removed; at 86399 it stays.
    if (now - info.st_mtime < mailCopyLifeSeconds) continue;
    std::error_code ignored;
    std::filesystem::remove_all(it->path(), ignored);
  }
}
