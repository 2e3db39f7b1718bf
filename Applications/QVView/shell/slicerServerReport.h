#pragma once
// What the slicing server leaves for others: its status file beside the job, which the link
// server relays to remote clients, and its log "SlicerServer.log" in the data folder.

#include <ctime>
#include <functional>
#include <string>

// The state keywords of the status file's first line.
inline constexpr wchar_t slicerServerOk[] = L"SLICERSERVEROK";
inline constexpr wchar_t slicerServerStatus[] = L"SLICERSERVERSTATUS";
inline constexpr wchar_t slicerServerError[] = L"SLICERSERVERERROR";

// Rewrites the file beside the job (slicerStatusFilePath) with the keyword and the text, two
// CR LF lines in the ANSI code page; nothing for an empty job path or a file that cannot be
// written.
void writeSlicerStatusFile(const std::wstring& jobPath, const std::wstring& keyword,
                           const std::wstring& text);

// "12/14/26 02:10:37 (part) -> text"; the job part only when a job path is known; an empty
// text gives an empty line.
std::wstring slicerServerLogLine(const std::wstring& text, const std::wstring& jobPath, std::time_t when);

class slicerServerLog_t {
 public:
  explicit slicerServerLog_t(std::wstring logPath) : path(std::move(logPath)) {}

  // The job named in later lines, and whose status file errors go to.
  void setJobPath(const std::wstring& job) { jobPath = job; }
  const std::wstring& job() const { return jobPath; }

  // Appends the line; a log that cannot be opened is skipped.
  void log(const std::wstring& text) const;
  // Logged, and also written to the status file as SLICERSERVERERROR.
  void logError(const std::wstring& text) const;
  // The status file of the job.
  void status(const std::wstring& keyword, const std::wstring& text) const;

  // Tests fix the clock.
  std::function<std::time_t()> clock = [] { return std::time(nullptr); };

 private:
  std::wstring path;
  std::wstring jobPath;
};
