// The machine device's status, usage and model replies.

#include "qvmCommDev.h"

using qvplatform::scopedLock_t;

void qvmCommDev_t::onStatus(const messageBuffer_t& reply) {
  machineStatus_t reported;
  // The record starts after the first byte of the reply: a reply of 61 bytes gives 60 to assign.
  // An empty reply leaves the default record, and the length check keeps the subtraction from
  // going below 0.
  if (reply.getLength() > 0) reported.assign(reply.getData() + 1, static_cast<size_t>(reply.getLength() - 1));
  // Runs before this method takes the lock, and only for a number that is not 0 and differs from
  // the present one.
  if (reported.getMachineNumber() != 0 && reported.getMachineNumber() != getMachineNumber())
    prepareMachineNumber(reported.getMachineNumber());
  scopedLock_t guard(lock);
  // Read before storeStatus, so that the comparison further down can tell whether this reply
  // changed the machine number.
  const int32_t previousNumber = getMachineNumber();
  if (!records_.storeStatus(reply)) {
    storeFailed(reply, L"status");
    return;
  }
  const machineStatus_t status = getMachineStatus();
  if (status.getMachineNumber() != previousNumber && !checkMachineNumber(previousNumber)) return;
  if (status.hasFlag(statusFlagLogDataWaiting)) requestMachineLog();
  if (!status.hasFlag(statusFlagLayerRecordsComplete)) requestLayerRecords();
  // Status notifications are held back until onUsageRecord has cleared firstUsage.
  if (!firstUsage) notify(notifyStatusReceived);
  if (status.getMode() == modeCheckPen) {
    // checkPenMode remembers the last state told, so repeated replies in the same mode notify once
    // on entering and once on leaving.
    if (!checkPenMode) {
      checkPenMode = true;
      notify(notifyCheckPenEntered);
    }
  } else if (checkPenMode) {
    checkPenMode = false;
    notify(notifyCheckPenLeft);
  }
}

// Only the first number, coming after 0, is put to acceptMachine; a refusal sets stopEvent and
// makes onStatus drop the rest of the reply. A later change from one number to another skips that
// question but notifies of a changed connection.
bool qvmCommDev_t::checkMachineNumber(int32_t previousNumber) {
  if (previousNumber == 0 && !acceptMachine()) {
    stopEvent.set();
    return false;
  }
  onMachineNumberChanged();
  if (previousNumber != 0 && getMachineNumber() != 0) notify(notifyConnectionChanged);
  return true;
}

void qvmCommDev_t::onMachineNumberChanged() {
  // onStatus already holds this lock when it gets here, so the lock must let the same thread take
  // it again.
  scopedLock_t guard(lock);
  if (getMachineNumber() != 0) createMachineFolders();
}

void qvmCommDev_t::onUsageRecord(const messageBuffer_t& reply) {
  bool loadFiles = false;
  {
    scopedLock_t guard(lock);
    if (!records_.storeUsage(reply)) {
      storeFailed(reply, L"usage record");
      return;
    }
    // Leaves firstUsage set while the machine number is 0, so a later usage record still loads the
    // stored parameters.
    if (getMachineNumber() == 0) return;
    // Copied and cleared under the lock, so one usage record alone triggers the load, which then
    // runs after the guard is released.
    loadFiles = firstUsage;
    firstUsage = false;
  }
  notify(notifyUsageRecord);
  if (!loadFiles) return;
  loadStoredParameters();
  notify(notifyStoredParametersLoaded);
}

void qvmCommDev_t::onModelStatus(const messageBuffer_t& reply) {
  if (!records_.storeModel(reply)) {
    storeFailed(reply, L"model record");
    return;
  }
  notify(notifyModelRecord);
}
