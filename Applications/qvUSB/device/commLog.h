#pragma once
// One printer's logs: the daily log of everything the host and the machine say, the log of
// the model being built and the machine report, with the recent text kept for the clients and
// the machine's own log parsed for its error reports and firmware version line.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "longNameFileStream.h"
#include "machineFolders.h"
#include "qvmHostModelInfo.h"

// What the log needs of its printer; the master device implements it.
class commLogDevice_t {
 public:
  virtual ~commLogDevice_t() = default;
  virtual machineFolders_t getLogFolders() const = 0;
  virtual qvmHostModelInfo_t getLoggedModel() const = 0;
  // Command 11: the model log index the host chose for the machine's model.
  virtual void sendModelLogIndex(uint16_t index) = 0;
  virtual void onMachineError(int code, int messageNumber, const std::wstring& text) = 0;
  virtual void setFirmwareVersionLine(const std::wstring& line) = 0;
};

class commLog_t {
 public:
  using clock_t = std::function<std::time_t()>;

  static constexpr size_t memoryLimit = 65537;
  static constexpr size_t memoryDrop = 32768;
  static constexpr int modelLogIndexCount = 4094;
  static constexpr uint8_t errorReportByte = 191;
  static constexpr uint8_t noModelLogByte = 167;
  static constexpr uint8_t reportLineByte = 161;
  static constexpr uint8_t captureLineByte = 171;

  explicit commLog_t(commLogDevice_t& device, clock_t clock = clock_t());
  ~commLog_t();
  commLog_t(const commLog_t&) = delete;
  commLog_t& operator=(const commLog_t&) = delete;

  // The text, 8-bit, into the daily log and the recent text, each line led by the time.
  void write(const std::wstring& text, bool flush);
  // A chunk of the machine's log: the bytes after the message type.
  void appendMachineLogChunk(const uint8_t* bytes, size_t count);
  // Follows the model record: opens the model's own log, choosing an index when it has none.
  void openModelLog();
  // The "Sending file" text of a job: kept for the model log and written under a heading.
  void setHeaderText(const std::wstring& text);
  void writeReport(const std::wstring& text);
  // The last count characters of the recent text.
  std::wstring getTail(size_t count) const;

  std::wstring getDailyLogPath() const;
  std::wstring getModelLogPath() const;

 private:
  void rollDailyLog();
  std::string linePrefix() const;
  void putChar(char c);
  void putRaw(char c);
  void endErrorReport();
  std::wstring modelLogPathFor(const std::wstring& name, int index) const;

  commLogDevice_t& device;
  clock_t clock;
  longname_ofstream dailyLog;
  longname_ofstream modelLog;
  longname_ofstream reportLog;
  std::wstring modelLogName;
  std::wstring modelLogPath;
  bool copyToModelLog = true;
  bool copyToReport = false;
  bool errorReportMode = false;
  bool captureLine = false;
  // The local date of the open daily log as year * 10000 + month * 100 + day; -1 before one.
  int64_t currentDate = -1;
  std::wstring dailyLogPath;
  int16_t modelLogIndex = 0;
  std::string lastHeaderText;
  std::string machineLogText;
  std::string errorText;
  std::string capturedLine;
  char lastChar = '\n';
};
