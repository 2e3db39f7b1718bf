#pragma once
// A printer's logs and error histories: the communication log (open once the machine's
// number is known) and the errors it reported lately.
//
// The log's files are never written under the server lock: what is logged is queued and
// written by the next caller that does not hold it (the device thread's pass at the latest),
// in the order it was logged. The files have a mutex of their own, under which no other lock
// is ever taken; what the log asks of the printer is taken when the text is queued, and what
// it tells the printer is told after the files are let go.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commLog.h"
#include "errorHistory.h"
#include "machineErrorLog.h"
#include "sharedLock.h"

class deviceLogs_t : private commLogDevice_t {
 public:
  explicit deviceLogs_t(const qvplatform::sharedCriticalSection_t& serverLock);
  ~deviceLogs_t() override;
  deviceLogs_t(const deviceLogs_t&) = delete;
  deviceLogs_t& operator=(const deviceLogs_t&) = delete;

  // A new log for the machine the device now knows (the old one closes).
  void open(commLogDevice_t& device);
  bool isOpen() const;
  // Each does nothing while no log is open; write tells whether it will be written.
  bool write(const std::wstring& text);
  void appendMachineLogChunk(const uint8_t* data, size_t length);
  void writeReport(const std::wstring& text);
  void setHeaderText(const std::wstring& text);
  void openModelLog();
  // The entry's own file (the error histories kept as files), written as the log is.
  void saveErrorFile(const errorHistory_t& entry);
  // Writes what is queued; nothing when the calling thread holds the server lock.
  void flush();
  // The daily log's path and the open model log's (both "" when no log is open).
  std::pair<std::wstring, std::wstring> fileNames();
  // The last characters of the log, or the text saying it is not open.
  std::wstring tail(size_t count);

  void addError(const errorHistory_t& entry) { errors.add(entry); }
  errorHistory_t errorFor(int messageNumber) const { return errors.entryFor(messageNumber); }
  std::vector<errorHistory_t> errorEntries() const { return errors.entries(); }

 private:
  enum class kind_t : uint8_t { open, text, machineChunk, report, header, modelLog, errorFile };
  struct entry_t {
    kind_t kind = kind_t::text;
    std::wstring text;
    std::vector<uint8_t> bytes;
    std::optional<machineFolders_t> folders;
    qvmHostModelInfo_t model;
    errorHistory_t error;
  };
  void add(entry_t entry);
  // Under the files' mutex.
  void apply(const entry_t& entry);

  // commLogDevice_t, for commLog_t under the files' mutex.
  machineFolders_t getLogFolders() const override;
  qvmHostModelInfo_t getLoggedModel() const override { return currentModel; }
  void sendModelLogIndex(uint16_t index) override;
  void onMachineError(int code, int messageNumber, const std::wstring& text) override;
  void setFirmwareVersionLine(const std::wstring& line) override;

  qvplatform::sharedCriticalSection_t serverLock;
  mutable std::mutex queueMutex;
  std::vector<entry_t> pending;
  bool opened = false;
  commLogDevice_t* device = nullptr;

  std::mutex fileMutex;
  std::unique_ptr<commLog_t> commLog;
  std::optional<machineFolders_t> folders;
  qvmHostModelInfo_t currentModel;
  // What the log told the printer, told to it once the files are let go.
  std::vector<std::function<void(commLogDevice_t&)>> toldDevice;

  machineErrorLog_t errors;
};
