// Copies of the machine device's values taken under its lock, and the services built on them.

#include "machineServices.h"
#include "parameterMemory.h"
#include "qvmCommDev.h"

using qvplatform::scopedLock_t;

// The caller gets its own copy and can walk through it without the lock; jobs added or removed
// later do not show in it.
std::vector<fileSendParams_t> qvmCommDev_t::getQueue() const {
  scopedLock_t guard(lock);
  return jobQueue;
}

fileInfo_t qvmCommDev_t::getFileInfo() const {
  scopedLock_t guard(lock);
  return fileInfo;
}

std::wstring qvmCommDev_t::getMachineName() const {
  scopedLock_t guard(lock);
  return machineName;
}

std::wstring qvmCommDev_t::getPausingUser() const {
  scopedLock_t guard(lock);
  return pausingUser;
}

std::wstring qvmCommDev_t::getEmbeddedVersionString() const {
  scopedLock_t guard(lock);
  return embeddedVersion;
}

int qvmCommDev_t::getTimeEstimate1() const {
  scopedLock_t guard(lock);
  return timeEstimate1;
}

int qvmCommDev_t::getTimeEstimate2() const {
  scopedLock_t guard(lock);
  return timeEstimate2;
}

// An index outside the parameter memory reads as 0, which a caller cannot tell from a stored 0.
int32_t qvmCommDev_t::getParamValue(const machineParam_t& param) const {
  const int index = param.getIndex();
  if (index < 0 || index >= parameterMemoryWords) return 0;
  scopedLock_t guard(lock);
  return parameterArray[index];
}

// The buffer must have room for parameterMemoryBytes bytes. One lock spans the whole copy, so no
// setParamValue can fall in the middle of it.
void qvmCommDev_t::copyNVM(uint8_t* out) const {
  scopedLock_t guard(lock);
  readParamBytes(parameterArray, 0, out, parameterMemoryBytes);
}

// Both values change under one lock, so estimateRemainingTime cannot pair a new total with an old
// percentage.
void qvmCommDev_t::setTimeEstimate(int totalSeconds, int percentOfLayers) {
  scopedLock_t guard(lock);
  timeEstimate1 = totalSeconds;
  timeEstimate2 = percentOfLayers;
}

void qvmCommDev_t::setParamValue(int index, int32_t value) {
  if (index < 0 || index >= parameterMemoryWords) return;
  scopedLock_t guard(lock);
  parameterArray[index] = value;
}

int qvmCommDev_t::estimateRemainingTime(int* totalSeconds, int* percentDone) const {
  scopedLock_t guard(lock);
  // The leading :: picks the free function; without it the name would find this member. The lock
  // is held through the calculation, keeping the status and both estimates in step.
  return ::estimateRemainingTime(getMachineStatus(), timeEstimate1, timeEstimate2, totalSeconds,
                                 percentDone);
}

// The free function gets the live array, not a copy, so the lock has to last until the conversion
// is done. millimetresToSteps keeps to the same rule.
double qvmCommDev_t::stepsToMillimetres(int axis, int32_t steps) const {
  scopedLock_t guard(lock);
  return ::stepsToMillimetres(parameterArray, axis, steps);
}

int32_t qvmCommDev_t::millimetresToSteps(int axis, double millimetres) const {
  scopedLock_t guard(lock);
  return ::millimetresToSteps(parameterArray, axis, millimetres);
}
