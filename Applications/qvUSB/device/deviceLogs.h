#pragma once
// A printer's logs and error histories: the communication log (open once the machine's
// number is known) and the errors it reported lately. The log is reached under the device's
// lock; the error list guards itself.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commLog.h"
#include "errorHistory.h"
#include "machineErrorLog.h"

class deviceLogs_t {
 public:
  // A new log for the machine the device now knows (the old one closes).
  void open(commLogDevice_t& device);
  bool isOpen() const { return commLog != nullptr; }
  // Each does nothing while no log is open; write tells whether it wrote.
  bool write(const std::wstring& text);
  void appendMachineLogChunk(const uint8_t* data, size_t length);
  void writeReport(const std::wstring& text);
  void setHeaderText(const std::wstring& text);
  void openModelLog();
  // The daily log's path and the open model log's (both "" when no log is open).
  std::pair<std::wstring, std::wstring> fileNames() const;
  // The last characters of the log, or the text saying it is not open.
  std::wstring tail(size_t count) const;

  void addError(const errorHistory_t& entry) { errors.add(entry); }
  errorHistory_t errorFor(int messageNumber) const { return errors.entryFor(messageNumber); }
  std::vector<errorHistory_t> errorEntries() const { return errors.entries(); }

 private:
  std::unique_ptr<commLog_t> commLog;
  machineErrorLog_t errors;
};
