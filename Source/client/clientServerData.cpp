/*
 * Keeps the latest answers of the server so that one thread can store them while another reads.
 * Each method holds the lock for a single store or copy, and getters return copies that stay valid
 * after the lock is released. Two getter calls are two separate moments, so their results may come
 * from different updates.
 */
#include "clientServerData.h"

using qvplatform::scopedLock_t;

void clientServerData_t::setServerVersion(double version) {
  scopedLock_t guard(lock);
  serverVersion = version;
}

// Replaces the whole list, so machines missing from the new one are gone.
void clientServerData_t::setMachineList(const std::vector<machineHostIDname_t>& machines) {
  scopedLock_t guard(lock);
  machineList = machines;
}

void clientServerData_t::setLogFileNames(const std::wstring& dailyLog,
                                         const std::wstring& modelLog) {
  // Both names change under one lock, so no reader gets in between the two assignments.
  scopedLock_t guard(lock);
  logFileNames[0] = dailyLog;
  logFileNames[1] = modelLog;
}

void clientServerData_t::setMachineLogText(const std::wstring& text) {
  scopedLock_t guard(lock);
  machineLogText = text;
}

void clientServerData_t::setErrorHistory(const errorHistory_t& history) {
  scopedLock_t guard(lock);
  errorHistory = history;
}

void clientServerData_t::setQueueChangeValue(int32_t value) {
  scopedLock_t guard(lock);
  queueChangeValue = value;
}

void clientServerData_t::setServerBuildText(const std::wstring& text) {
  scopedLock_t guard(lock);
  serverBuildText = text;
}

void clientServerData_t::setSlicerServerText(const std::wstring& text) {
  scopedLock_t guard(lock);
  slicerServerText = text;
}

// Only ever sets the flag; no method of this class clears it.
void clientServerData_t::setWrongPassword() {
  scopedLock_t guard(lock);
  wrongPassword = true;
}

// Gives 0 until a version has been set.
double clientServerData_t::getServerVersion() const {
  scopedLock_t guard(lock);
  return serverVersion;
}

std::vector<machineHostIDname_t> clientServerData_t::getMachineList() const {
  // The copy is made before the guard is released, so the caller can walk through it while a new
  // list comes in.
  scopedLock_t guard(lock);
  return machineList;
}

std::wstring clientServerData_t::getLogFileName(int which) const {
  scopedLock_t guard(lock);
  // The number is checked before it is used as an index: 1 gives the model log, while 2 or -1
  // gives an empty string.
  return which == 0 || which == 1 ? logFileNames[which] : std::wstring();
}

std::wstring clientServerData_t::getMachineLogText() const {
  scopedLock_t guard(lock);
  return machineLogText;
}

errorHistory_t clientServerData_t::getErrorHistory() const {
  scopedLock_t guard(lock);
  return errorHistory;
}

// Also 0 before the first notice, so 0 alone doesn't tell whether one has come.
int32_t clientServerData_t::getQueueChangeValue() const {
  scopedLock_t guard(lock);
  return queueChangeValue;
}

std::wstring clientServerData_t::getServerBuildText() const {
  scopedLock_t guard(lock);
  return serverBuildText;
}

std::wstring clientServerData_t::getSlicerServerText() const {
  scopedLock_t guard(lock);
  return slicerServerText;
}

bool clientServerData_t::hasWrongPassword() const {
  scopedLock_t guard(lock);
  return wrongPassword;
}
