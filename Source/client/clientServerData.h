#pragma once
// What a link server has told one client device beyond the machine's own records: its
// version and machines, its answers about logs and jobs, and the texts it sent. Guarded by
// the device's lock.

#include <cstdint>
#include <string>
#include <vector>

#include "errorHistory.h"
#include "machineHostIDname.h"
#include "sharedLock.h"

class clientServerData_t {
 public:
  explicit clientServerData_t(const qvplatform::sharedCriticalSection_t& lock) : lock(lock) {}

  void setServerVersion(double version);
  void setMachineList(const std::vector<machineHostIDname_t>& machines);
  void setLogFileNames(const std::wstring& dailyLog, const std::wstring& modelLog);
  void setMachineLogText(const std::wstring& text);
  void setErrorHistory(const errorHistory_t& history);
  // The queue's remaining build time that came with the last queue notice.
  void setQueueChangeValue(int32_t value);
  // The server's build date and time.
  void setServerBuildText(const std::wstring& text);
  void setSlicerServerText(const std::wstring& text);
  void setWrongPassword();

  double getServerVersion() const;
  std::vector<machineHostIDname_t> getMachineList() const;
  // 0 the daily log, 1 the model log; empty for any other number.
  std::wstring getLogFileName(int which) const;
  std::wstring getMachineLogText() const;
  errorHistory_t getErrorHistory() const;
  int32_t getQueueChangeValue() const;
  std::wstring getServerBuildText() const;
  std::wstring getSlicerServerText() const;
  bool hasWrongPassword() const;

 private:
  qvplatform::sharedCriticalSection_t lock;
  double serverVersion = 0;
  std::vector<machineHostIDname_t> machineList;
  std::wstring logFileNames[2];
  std::wstring machineLogText;
  errorHistory_t errorHistory;
  int32_t queueChangeValue = 0;
  std::wstring serverBuildText;
  std::wstring slicerServerText;
  bool wrongPassword = false;
};
