/*
 * Forms log lines and status texts and writes them to disk: log lines are appended, while the
 * status file is replaced each time. Both files are opened for one write and closed on return, and
 * a failed open is not reported to the caller.
 */
#include "slicerServerReport.h"

#include <fstream>

#include "dateTimeTexts.h"
#include "fileUtilities.h"
#include "machineServices.h"
#include "textEncoding.h"

namespace {

void appendSlicerLogBytes(const std::wstring& path, const std::string& bytes) {
  // Binary mode keeps the CR LF as written, with no newline translation by the stream.
  std::ofstream out(qvplatform::utf8FromWide(path), std::ios::binary | std::ios::app);
  if (out) out << bytes << "\r\n";
}

std::wstring slicerLogClock(std::time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return {};
  wchar_t buffer[16];
  std::swprintf(buffer, 16, L"%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return buffer;
}

}  // namespace

void writeSlicerStatusFile(const std::wstring& jobPath, const std::wstring& keyword,
                           const std::wstring& text) {
  if (jobPath.empty()) return;
  std::ofstream out(qvplatform::utf8FromWide(slicerStatusFilePath(jobPath)),
                    std::ios::binary | std::ios::trunc);
  if (!out) return;
  out << qvplatform::cp1252FromWide(keyword) << "\r\n" << qvplatform::cp1252FromWide(text) << "\r\n";
}

std::wstring slicerServerLogLine(const std::wstring& text, const std::wstring& jobPath, std::time_t when) {
  if (text.empty()) return {};
  std::wstring line = formatDate(when) + L" " + slicerLogClock(when);
  if (!jobPath.empty()) line += L" (" + getFileTitle(jobPath) + L")";
  return line + L" -> " + text;
}

void slicerServerLog_t::log(const std::wstring& text) const {
  // For an empty text the line is empty, but its CR LF is still appended.
  appendSlicerLogBytes(path, qvplatform::cp1252FromWide(slicerServerLogLine(text, jobPath, clock())));
}

void slicerServerLog_t::logError(const std::wstring& text) const {
  log(text);
  // Without a job path this returns at once, so errors raised before setJobPath() reach only the
  // log.
  status(slicerServerError, text);
}

void slicerServerLog_t::status(const std::wstring& keyword, const std::wstring& text) const {
  writeSlicerStatusFile(jobPath, keyword, text);
}
