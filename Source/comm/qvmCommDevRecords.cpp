// The machine device's status, usage and model records: their replies and accessors.

#include "qvmCommDev.h"

using qvplatform::scopedLock_t;

void qvmCommDev_t::onStatus(const messageBuffer_t& reply) {
  scopedLock_t guard(lock);
  const int32_t previousNumber = getMachineStatus().getMachineNumber();
  if (!storeRecord(reply, statusRecord.data(), statusRecordSize, L"status")) return;
  const machineStatus_t status = getMachineStatus();
  if (status.getMachineNumber() != previousNumber && !checkMachineNumber(previousNumber)) return;
  if (status.hasFlag(statusFlagLogDataWaiting)) requestMachineLog();
  if (!status.hasFlag(statusFlagLayerRecordsComplete)) requestLayerRecords();
  if (!firstUsage) notify(notifyStatusReceived);
  if (status.getMode() == modeCheckPen) {
    if (!checkPenMode) {
      checkPenMode = true;
      notify(notifyCheckPenEntered);
    }
  } else if (checkPenMode) {
    checkPenMode = false;
    notify(notifyCheckPenLeft);
  }
}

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
  scopedLock_t guard(lock);
  if (getMachineNumber() != 0) createMachineFolders();
}

void qvmCommDev_t::onUsageRecord(const messageBuffer_t& reply) {
  bool loadFiles = false;
  {
    scopedLock_t guard(lock);
    if (!storeRecord(reply, usageRecord.data(), usageRecordSize, L"usage record")) return;
    if (getMachineNumber() == 0) return;
    loadFiles = firstUsage;
    firstUsage = false;
  }
  notify(notifyUsageRecord);
  if (!loadFiles) return;
  loadStoredParameters();
  notify(notifyStoredParametersLoaded);
}

void qvmCommDev_t::onModelStatus(const messageBuffer_t& reply) {
  if (!storeRecord(reply, modelRecord.data(), modelRecordSize, L"model record")) return;
  notify(notifyModelRecord);
}

machineStatus_t qvmCommDev_t::getMachineStatus() const {
  scopedLock_t guard(lock);
  machineStatus_t status;
  status.bytes = statusRecord;
  return status;
}

machineUsageRecord_t qvmCommDev_t::getUsageRecord() const {
  scopedLock_t guard(lock);
  machineUsageRecord_t usage;
  usage.bytes = usageRecord;
  return usage;
}

qvmHostModelInfo_t qvmCommDev_t::getHostModelInfo() const {
  qvmHostModelInfo_t model;
  scopedLock_t guard(lock);
  model.setRecord(modelRecord.data(), modelRecord.size());
  return model;
}

int32_t qvmCommDev_t::getMachineNumber() const { return getMachineStatus().getMachineNumber(); }

bool qvmCommDev_t::isReadyForModel() const {
  return getMachineStatus().hasFlag(statusFlagReadyForModel);
}

bool qvmCommDev_t::isModelActive() const {
  return getMachineStatus().hasFlag(statusFlagModelActive);
}

bool qvmCommDev_t::hasModelEnded() const {
  return getMachineStatus().hasFlag(statusFlagModelEnded);
}

int qvmCommDev_t::getLayerCount() const { return getMachineStatus().getLayerCount(); }

int qvmCommDev_t::getMachineMode() const { return getMachineStatus().getMode(); }

bool qvmCommDev_t::isWaitingForFile() const { return getMachineStatus().getWaitingLayer() != -1; }

int qvmCommDev_t::getModeTwoCode() const {
  scopedLock_t guard(lock);
  const machineStatus_t status = getMachineStatus();
  if (status.hasFlag(statusFlagModelActive) && status.getMode() == modePaused &&
      getUsageRecord().getFirmwareNumber() >= firmwareModeTwoCode)
    return status.getModeTwoCodeByte();
  return 0;
}

int qvmCommDev_t::getCurrentTool() const { return getUsageRecord().getCurrentTool(); }

bool qvmCommDev_t::getAxisFlag(int axis) const {
  uint32_t flag = 0;
  switch (axis) {
    case 0:
      flag = statusFlagAxis0;
      break;
    case 2:
      flag = statusFlagAxis2;
      break;
    case 3:
      flag = statusFlagAxis3;
      break;
    case 4:
      flag = statusFlagAxis4;
      break;
    default:
      return false;
  }
  return getMachineStatus().hasFlag(flag);
}

int qvmCommDev_t::getMediaLeftAfterQueue() const {
  scopedLock_t guard(lock);
  if (!jobQueue.empty()) return jobQueue.back().mediaLeftAfterJob;
  return getMachineStatus().getMediaLeft();
}

std::string qvmCommDev_t::getMachineMessageTextNarrow(int number) const {
  scopedLock_t guard(lock);
  return messageTexts.getNarrow(number, messageLanguage);
}

std::wstring qvmCommDev_t::getMachineMessageText(int number) const {
  scopedLock_t guard(lock);
  return messageTexts.getWide(number, messageLanguage);
}

std::wstring qvmCommDev_t::getBuildStateText() const {
  scopedLock_t guard(lock);
  return ::getBuildStateText(getMachineStatus(), getUsageRecord());
}

std::wstring qvmCommDev_t::getMachineStateText() const {
  if (!isConnected()) return L"Not Connected";
  scopedLock_t guard(lock);
  return ::getMachineStateText(true, getMachineStatus(), fileInfo.valid != 0);
}
