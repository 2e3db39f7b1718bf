#pragma once
// The machine's daily logs as the control program lists and mails them: their names by day,
// the oldest day there is, the size text, and the private copy that goes with a mail.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

struct logDay_t {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;
  auto operator<=>(const logDay_t&) const = default;
};

// When the file was made: its birth time where the file system keeps one, else the time it
// was last written; nothing when the file cannot be read.
using creationTimeSource_t =
    std::function<std::optional<std::time_t>(const std::filesystem::path&)>;
std::optional<std::time_t> fileCreationTime(const std::filesystem::path& path);

// "%d%b%y.LOG" with English month names whatever the locale: "05Mar09.LOG".
std::wstring dailyLogName(const logDay_t& day);
// "Log Size: %dKB" of the size's low 32 bits over 1024, rounded down.
std::wstring logSizeText(uint64_t size);
// "Machine #5 Log".
std::wstring mailSubject(int32_t machineNumber);
// "Attached file: Machine log for " + "%B %d, %Y" in English: "... March 05, 2009".
std::wstring mailBody(const logDay_t& day);
// Not empty and not taken for an option by the mail program.
bool isUsableMailAddress(const std::wstring& address);

// The earliest local day on which a "*.LOG" file of the folder was made, or today when none
// is older.
logDay_t oldestLogDay(const std::filesystem::path& folder, const logDay_t& today,
                      const creationTimeSource_t& creationTime);

struct mailCopy_t {
  std::filesystem::path path;  // empty when the copy failed
  std::wstring error;          // the system's text of the failure
};
// Copies the log to a new private folder under "<base>/Tmp" as "<n>_<title>.LOG", the file
// made afresh (never one that is there, never through a link).
mailCopy_t makeMailCopy(const std::filesystem::path& baseFolder, int32_t machineNumber,
                        const std::filesystem::path& logPath);
// The mail program reads the copy after the send has returned, so copies go only when they
// are a day old, at the next send.
void removeOldMailCopies(const std::filesystem::path& baseFolder, std::time_t now);
