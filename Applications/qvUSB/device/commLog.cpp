/*
 * Turns host text and the machine's log bytes into time-stamped lines in a daily file, a file per
 * model and a report file, and keeps the recent bytes in memory. Host text enters through write
 * and machine bytes through appendMachineLogChunk; both reach the daily file and the memory
 * through putChar and putRaw. Marker bytes in the machine's text set flags that route the
 * characters after them, and these flags outlast a chunk. Errors, version lines and newly chosen
 * model log indexes go back through device. Nothing here locks, so calls must come one at a time.
 */
#include "commLog.h"

#include <cstdio>
#include <sstream>

#include "dateTimeTexts.h"
#include "fileUtilities.h"
#include "protocolKeywords.h"
#include "textEncoding.h"
#include "textUtilities.h"
#include "winadds.h"

namespace {

bool localTimeOf(std::time_t time, std::tm& out) { return localtime_r(&time, &out) != nullptr; }

std::string twoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

// A file name from the machine's model name: its title, printable, never a folder.
std::wstring modelLogNameOf(const std::wstring& modelName) {
  std::wstring title = keepPrintable(getFileTitle(modelName));
  for (wchar_t& c : title)
    if (c == L'/' || c == L'\\') c = L'_';
  if (title.empty() || title == L"." || title == L"..") title = L"_";
  return title;
}

}  // namespace

commLog_t::commLog_t(commLogDevice_t& device, clock_t clock)
    : device(device), clock(clock ? std::move(clock) : clock_t([] { return std::time(nullptr); })) {
  // The daily file must be open before the first write: putRaw skips a closed file, and the line
  // would stay in memory only.
  rollDailyLog();
  write(wstringBuilder_t(L"Communication with machine started.\r\nqvUSB version: ")
            << protocolVersion << L", Date: " << toWide(__DATE__) << L" " << toWide(__TIME__)
            << L"\r\n",
        false);
  dailyLog.flush();
  reportLog.open(device.getLogFolders().getMachineReportPath(),
                 std::ios_base::out | std::ios_base::app | std::ios_base::binary);
}

// Calls nothing on device, because deviceLogs_t destroys its folders and model before its log.
commLog_t::~commLog_t() { write(L"Communication with machine ended.\r\n", true); }

void commLog_t::rollDailyLog() {
  std::tm local{};
  if (!localTimeOf(clock(), local)) return;
  // The whole date: the same day of a later month is another day.
  const int64_t date = (int64_t{local.tm_year} + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
  // 7 March 2024 gives 20240307; a later call on that day returns here and leaves the file open.
  if (date == currentDate) return;
  if (currentDate != -1) dailyLog.close();
  currentDate = date;
  dailyLogPath = device.getLogFolders().getDailyLogsFolder() + L"/" + formatDateStamp(local) + L".LOG";
  dailyLog.clear();
  dailyLog.open(dailyLogPath, std::ios_base::out | std::ios_base::app | std::ios_base::binary);
}

std::string commLog_t::linePrefix() const {
  std::tm local{};
  if (!localTimeOf(clock(), local)) return " -> ";
  return twoDigits(local.tm_hour) + ":" + twoDigits(local.tm_min) + ":" + twoDigits(local.tm_sec) +
         " -> ";
}

void commLog_t::putRaw(char c) {
  lastChar = c;
  if (dailyLog.is_open()) dailyLog.put(c);
  machineLogText.push_back(c);
  // At 65537 bytes the oldest 32768 go and 32769 stay, so the text is not shifted for each new
  // character.
  if (machineLogText.size() >= memoryLimit) machineLogText.erase(0, memoryDrop);
}

void commLog_t::putChar(char c) {
  // The time is added when a line's first character arrives, not when the line before it ends, so
  // it tells when the new line began. lastChar starts as a newline, which gives the very first
  // line its time too.
  if (lastChar == '\n') {
    lastChar = '\0';
    for (const char p : linePrefix()) putRaw(p);
  }
  putRaw(c);
}

void commLog_t::write(const std::wstring& text, bool flush) {
  for (const char c : qvplatform::cp1252FromWide(text)) putChar(c);
  if (flush && dailyLog.is_open()) dailyLog.flush();
}

// Ends a collected report at its newline. "12 345 Head jam" gives code 12, message number 345 and
// the text "Head jam", logged as "Error #12: Head jam". If the two numbers cannot be read, the raw
// text is logged and the device is not told.
void commLog_t::endErrorReport() {
  errorReportMode = false;
  if (!errorText.empty() && errorText.back() == '\r') errorText.pop_back();
  std::istringstream fields(errorText);
  int code = 0;
  int messageNumber = 0;
  std::string rest;
  const bool parsed = static_cast<bool>(fields >> code >> messageNumber);
  if (parsed) {
    std::getline(fields, rest);
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  }
  for (const char p : linePrefix()) putRaw(p);
  const std::string line = parsed ? "Error #" + std::to_string(code) + ": " + rest + "\r\n"
                                  : "Unknown error format: " + errorText + "\r\n";
  for (const char c : line) putRaw(c);
  if (parsed) {
    if (modelLog.is_open()) modelLog << line;
    device.onMachineError(code, messageNumber, qvplatform::wideFromCp1252(rest));
  }
  errorText.clear();
}

void commLog_t::appendMachineLogChunk(const uint8_t* bytes, size_t count) {
  rollDailyLog();
  if (bytes == nullptr || count == 0) return;
  // The low seven bits of the first byte give the text length, capped by what arrived: 0x85
  // announces 5 bytes, but with a count of 4 only 3 are read.
  const size_t textBytes = std::min<size_t>(bytes[0] & 0x7F, count - 1);
  for (size_t i = 1; i <= textBytes; ++i) {
    const char c = static_cast<char>(bytes[i]);
    // A report may span chunks, and until its newline the marker bytes count as its text.
    if (errorReportMode) {
      if (c == '\n')
        endErrorReport();
      else
        errorText.push_back(c);
      continue;
    }
    // Each continue below moves on to the next byte, so a marker itself is written nowhere.
    switch (bytes[i]) {
      case errorReportByte:
        errorReportMode = true;
        errorText.clear();
        continue;
      case noModelLogByte:
        copyToModelLog = false;
        continue;
      case reportLineByte:
        copyToReport = true;
        if (reportLog.is_open())
          reportLog << qvplatform::cp1252FromWide(formatDate(clock())) << ' ' << linePrefix();
        continue;
      case captureLineByte:
        captureLine = true;
        capturedLine.clear();
        continue;
      default:
        break;
    }
    putChar(c);
    if (copyToModelLog && modelLog.is_open()) modelLog.put(c);
    if (copyToReport && reportLog.is_open()) reportLog.put(c);
    if (captureLine) capturedLine.push_back(c);
    if (c == '\n') {
      // Routing holds for one line: its newline is still copied, then the flags return to their
      // defaults.
      copyToModelLog = true;
      copyToReport = false;
      if (captureLine) {
        captureLine = false;
        device.setFirmwareVersionLine(qvplatform::wideFromCp1252(capturedLine));
      }
    }
  }
  if (dailyLog.is_open()) dailyLog.flush();
  if (modelLog.is_open()) modelLog.flush();
  if (reportLog.is_open()) reportLog.flush();
}

std::wstring commLog_t::modelLogPathFor(const std::wstring& name, int index) const {
  std::wstring path = device.getLogFolders().getModelsLogsFolder() + L"/" + name;
  if (index != 0) path += L"_" + std::to_wstring(index);
  return path + L".log";
}

void commLog_t::openModelLog() {
  const qvmHostModelInfo_t model = device.getLoggedModel();
  const std::wstring modelName = model.getModelName();
  if (modelName.empty()) return;
  const int16_t index = static_cast<int16_t>(model.getShort(2));
  const std::wstring name = modelLogNameOf(modelName);
  // With an unchanged name the open log stays in use, unless the model comes with index -1, which
  // starts another file.
  if (modelLog.is_open() && (name != modelLogName || (index == -1 && index != modelLogIndex))) {
    modelLog.close();
    modelLog.clear();
  }
  if (modelLog.is_open()) return;
  modelLogName = name;
  int chosen = index;
  if (index == -1) {
    // Index 0 has no suffix, so with X.log and X_1.log present the choice is 2, X_2.log. When 0 to
    // 4093 are all taken, 4094 is used whether it exists or not.
    chosen = 0;
    while (chosen < modelLogIndexCount - 1 && fileExists(modelLogPathFor(name, chosen))) ++chosen;
    if (chosen == modelLogIndexCount - 1 && fileExists(modelLogPathFor(name, chosen))) ++chosen;
    device.sendModelLogIndex(static_cast<uint16_t>(chosen));
  }
  modelLogIndex = static_cast<int16_t>(chosen);
  modelLogPath = modelLogPathFor(name, chosen);
  modelLog.open(modelLogPath, std::ios_base::out | std::ios_base::app | std::ios_base::binary);
  if (modelLog.is_open()) {
    // setHeaderText does not write to the model log; the last header gets in here, at each
    // opening.
    modelLog << lastHeaderText;
    modelLog.flush();
  }
}

void commLog_t::setHeaderText(const std::wstring& text) {
  lastHeaderText = qvplatform::cp1252FromWide(text);
  write(L"\r\n---- QVM-MASTER-DEVICE: ----" + text + L"\n", true);
  if (reportLog.is_open()) {
    reportLog << "\r\n---- QVM-MASTER-DEVICE: ----" << lastHeaderText << "\n";
    reportLog.flush();
  }
}

void commLog_t::writeReport(const std::wstring& text) {
  if (!reportLog.is_open()) return;
  reportLog << qvplatform::cp1252FromWide(text);
  reportLog.flush();
}

std::wstring commLog_t::getTail(size_t count) const {
  const size_t start = machineLogText.size() > count ? machineLogText.size() - count : 0;
  return qvplatform::wideFromCp1252(std::string_view(machineLogText).substr(start));
}

std::wstring commLog_t::getDailyLogPath() const { return dailyLogPath; }
std::wstring commLog_t::getModelLogPath() const { return modelLogPath; }
