/*
 * Turns raw machine replies into answers that can be asked for from several threads. The store
 * methods overwrite a whole byte record; the status and usage getters copy a record out under the
 * lock and decode that copy through the accessor types. Questions that need two records, or a
 * record and host-side data, hold the lock over the whole answer and call the plain getters inside
 * it, which take it again, so the lock must let its own thread re-enter. Until a first reply is
 * stored, a record is all zeros.
 */
#include "machineRecordSnapshot.h"

#include <cstring>

#include "machineServices.h"

using qvplatform::scopedLock_t;

namespace {

// Byte 0 of a reply is its type, so a record of N bytes needs a reply of at least N + 1: 61 for
// the status, 53 for the usage record. Longer replies are cut to the record. The length test
// precedes the copy, so a short reply leaves the previous record whole.
template <size_t N>
bool storeRecord(const messageBuffer_t& reply, std::array<uint8_t, N>& record) {
  if (reply.getLength() < static_cast<int32_t>(1 + N)) return false;
  std::memcpy(record.data(), reply.getData() + 1, N);
  return true;
}

}  // namespace

machineRecordSnapshot_t::machineRecordSnapshot_t(const qvplatform::sharedCriticalSection_t& lock)
    : lock(lock) {}

bool machineRecordSnapshot_t::storeStatus(const messageBuffer_t& reply) {
  scopedLock_t guard(lock);
  return storeRecord(reply, statusRecord);
}

bool machineRecordSnapshot_t::storeUsage(const messageBuffer_t& reply) {
  scopedLock_t guard(lock);
  return storeRecord(reply, usageRecord);
}

bool machineRecordSnapshot_t::storeModel(const messageBuffer_t& reply) {
  scopedLock_t guard(lock);
  return storeRecord(reply, modelRecord);
}

statusRecordBytes_t machineRecordSnapshot_t::getStatusRecordBytes() const {
  scopedLock_t guard(lock);
  return statusRecord;
}

usageRecordBytes_t machineRecordSnapshot_t::getUsageRecordBytes() const {
  scopedLock_t guard(lock);
  return usageRecord;
}

modelRecordBytes_t machineRecordSnapshot_t::getModelRecordBytes() const {
  scopedLock_t guard(lock);
  return modelRecord;
}

// Fields read from one returned object belong to the same reply; two separate calls may straddle a
// newly stored one.
machineStatus_t machineRecordSnapshot_t::getMachineStatus() const {
  machineStatus_t status;
  status.bytes = getStatusRecordBytes();
  return status;
}

machineUsageRecord_t machineRecordSnapshot_t::getUsageRecord() const {
  machineUsageRecord_t usage;
  usage.bytes = getUsageRecordBytes();
  return usage;
}

// setRecord reads the member array itself, so the lock has to span that call.
qvmHostModelInfo_t machineRecordSnapshot_t::getHostModelInfo() const {
  qvmHostModelInfo_t model;
  scopedLock_t guard(lock);
  model.setRecord(modelRecord.data(), modelRecord.size());
  return model;
}

int32_t machineRecordSnapshot_t::getMachineNumber() const {
  return getMachineStatus().getMachineNumber();
}

bool machineRecordSnapshot_t::isReadyForModel() const {
  return getMachineStatus().hasFlag(statusFlagReadyForModel);
}

bool machineRecordSnapshot_t::isModelActive() const {
  return getMachineStatus().hasFlag(statusFlagModelActive);
}

bool machineRecordSnapshot_t::hasModelEnded() const {
  return getMachineStatus().hasFlag(statusFlagModelEnded);
}

int machineRecordSnapshot_t::getLayerCount() const { return getMachineStatus().getLayerCount(); }

int machineRecordSnapshot_t::getMachineMode() const { return getMachineStatus().getMode(); }

// Waiting layer 0 is a real request, for the first layer, hence the test against -1 and not for a
// positive number.
bool machineRecordSnapshot_t::isWaitingForFile() const {
  return getMachineStatus().getWaitingLayer() != -1;
}

// The mode comes from the status record and the firmware number from the usage record; the outer
// lock keeps a store from falling between the two reads. With no usage record yet the firmware
// number reads 0, which gives 0 here.
int machineRecordSnapshot_t::getModeTwoCode() const {
  scopedLock_t guard(lock);
  const machineStatus_t status = getMachineStatus();
  if (status.hasFlag(statusFlagModelActive) && status.getMode() == modePaused &&
      getUsageRecord().getFirmwareNumber() >= firmwareModeTwoCode)
    return status.getModeTwoCodeByte();
  return 0;
}

// Type 1000 is judged by bit 0x80000 alone; for other types either of 0x800 and 0x1000 means open.
// Before a usage record arrives the type reads 0, so the common bits apply.
bool machineRecordSnapshot_t::isDoorOpen() const {
  scopedLock_t guard(lock);
  const uint32_t door = getMachineStatus().getDoorWord();
  if (getUsageRecord().getMachineType() == machineTypeOwnDoorBit)
    return (door & doorOpenBitType1000) != 0;
  return (door & doorOpenBits) != 0;
}

int machineRecordSnapshot_t::getCurrentTool() const { return getUsageRecord().getCurrentTool(); }

// A false for axis 1 or an unknown axis looks the same as a cleared flag.
bool machineRecordSnapshot_t::getAxisFlag(int axis) const {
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

// The last job's figure stands for the whole queue, so jobs must be kept in the order they will
// run.
int machineRecordSnapshot_t::getMediaLeftAfterQueue() const {
  scopedLock_t guard(lock);
  if (!jobQueue.empty()) return jobQueue.back().mediaLeftAfterJob;
  return getMachineStatus().getMediaLeft();
}

std::string machineRecordSnapshot_t::getMachineMessageTextNarrow(int number) const {
  scopedLock_t guard(lock);
  return messageTexts.getNarrow(number, messageLanguage);
}

std::wstring machineRecordSnapshot_t::getMachineMessageText(int number) const {
  scopedLock_t guard(lock);
  return messageTexts.getWide(number, messageLanguage);
}

// The leading :: is needed: the member of the same name hides the free function that makes the
// text.
std::wstring machineRecordSnapshot_t::getBuildStateText() const {
  scopedLock_t guard(lock);
  return ::getBuildStateText(getMachineStatus(), getUsageRecord());
}

// The unconnected case returns before the lock and the stored status are touched, which is why the
// free function is always passed true.
std::wstring machineRecordSnapshot_t::getMachineStateText(bool connected) const {
  if (!connected) return L"Not Connected";
  scopedLock_t guard(lock);
  return ::getMachineStateText(true, getMachineStatus(), fileInfo.valid != 0);
}

// Returns a copy that can be walked without the lock. A caller that edits it and hands it to
// setQueue replaces the whole queue, losing changes made in between unless it holds the shared
// lock throughout.
std::vector<fileSendParams_t> machineRecordSnapshot_t::getQueue() const {
  scopedLock_t guard(lock);
  return jobQueue;
}

void machineRecordSnapshot_t::setQueue(std::vector<fileSendParams_t> jobs) {
  scopedLock_t guard(lock);
  jobQueue = std::move(jobs);
}

fileInfo_t machineRecordSnapshot_t::getFileInfo() const {
  scopedLock_t guard(lock);
  return fileInfo;
}

void machineRecordSnapshot_t::setFileInfo(const fileInfo_t& info) {
  scopedLock_t guard(lock);
  fileInfo = info;
}

std::wstring machineRecordSnapshot_t::getMachineName() const {
  scopedLock_t guard(lock);
  return machineName;
}

void machineRecordSnapshot_t::setMachineName(const std::wstring& name) {
  scopedLock_t guard(lock);
  machineName = name;
}

std::wstring machineRecordSnapshot_t::getPausingUser() const {
  scopedLock_t guard(lock);
  return pausingUser;
}

void machineRecordSnapshot_t::setPausingUser(const std::wstring& user) {
  scopedLock_t guard(lock);
  pausingUser = user;
}

std::wstring machineRecordSnapshot_t::getEmbeddedVersionString() const {
  scopedLock_t guard(lock);
  return embeddedVersion;
}

void machineRecordSnapshot_t::setEmbeddedVersionString(const std::wstring& version) {
  scopedLock_t guard(lock);
  embeddedVersion = version;
}

int machineRecordSnapshot_t::getTotalQueueTime() const {
  scopedLock_t guard(lock);
  return totalQueueTime;
}

void machineRecordSnapshot_t::setTotalQueueTime(int seconds) {
  scopedLock_t guard(lock);
  totalQueueTime = seconds;
}

int machineRecordSnapshot_t::getTimeEstimate1() const {
  scopedLock_t guard(lock);
  return timeEstimate1;
}

int machineRecordSnapshot_t::getTimeEstimate2() const {
  scopedLock_t guard(lock);
  return timeEstimate2;
}

// Both figures change under one lock, so estimateRemainingTime never pairs a total with the
// percent of another report.
void machineRecordSnapshot_t::setTimeEstimate(int totalSeconds, int percentOfLayers) {
  scopedLock_t guard(lock);
  timeEstimate1 = totalSeconds;
  timeEstimate2 = percentOfLayers;
}

int machineRecordSnapshot_t::estimateRemainingTime(int* totalSeconds, int* percentDone) const {
  scopedLock_t guard(lock);
  return ::estimateRemainingTime(getMachineStatus(), timeEstimate1, timeEstimate2, totalSeconds,
                                 percentDone);
}
