/*
 * Reads the machine's parameter memory block by block and holds back a command when the last
 * status forbids it. startNVMRead asks for the first block; onNvmData stores each expected block
 * and asks for the next, until the end of the memory leads to onNvmComplete. Between replies the
 * state lies in expectedNvmOffset, where -1 means no read is running, and restartNvmRead, both
 * used under the lock. onNvmData calls requestNvmBlock while holding that lock, so it must be
 * re-entrant.
 */
#include "qvmCommDev.h"

#include <algorithm>

#include "parameterMemory.h"
#include "winadds.h"

using qvplatform::scopedLock_t;

namespace {

constexpr int statusFlagsOffset = 12;
constexpr int statusModeOffset = 50;

uint32_t readLe32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

// parameters_ is given records_, so records_ must stay declared before it in the class; members
// are built in that order.
qvmCommDev_t::qvmCommDev_t(qvplatform::messageTarget_t* ownerWindow, uint32_t periodicInterval,
                           const qvplatform::sharedCriticalSection_t& sharedLock,
                           const std::wstring& baseFolder, tickSource_t clock)
    : machineProtocolEngine_t(ownerWindow, periodicInterval, sharedLock, std::move(clock)),
      records_(sharedLock),
      parameters_(baseFolder, records_, sharedLock) {}

void qvmCommDev_t::reset() {
  machineProtocolEngine_t::reset();
  scopedLock_t guard(lock);
  checkPenMode = false;
}

bool qvmCommDev_t::inTechnicianMode() const {
  return records_.getStatusRecordBytes()[statusModeOffset] == modeTechnician;
}

void qvmCommDev_t::setMachineName(const std::wstring& name) { records_.setMachineName(name); }

bool qvmCommDev_t::sendFile(const std::wstring&, int32_t, int32_t, const std::wstring&, int32_t,
                            uint32_t, int32_t, int32_t, const std::wstring&) {
  return false;
}

bool qvmCommDev_t::isSameMachine(const machineHostIDname_t& machine) {
  return machine.machineNumber == getMachineNumber();
}

motionSettings_t qvmCommDev_t::getMotionSettings() const {
  return motionSettings_t::fromPublished(parameters_.getPublishedParameters(),
                                         parameters_.usesShortGlueProfiles());
}

bool qvmCommDev_t::trySendCommand133() {
  {
    // One copy serves both tests, so the flags and the mode come from the same status.
    const statusRecordBytes_t status = records_.getStatusRecordBytes();
    const uint32_t flags = readLe32(status.data() + statusFlagsOffset);
    if ((flags & statusFlagModelActive) != 0 || status[statusModeOffset] == modePaused)
      return false;
  }
  sendCommand(cmdCommand133);
  return true;
}

void qvmCommDev_t::sendResetUsageCounter(uint8_t counter) {
  sendCommandWithArgs(cmdResetUsageCounter, 1, counter, 0, 0);
}

void qvmCommDev_t::sendCommand152(uint8_t value) {
  sendCommandWithArgs(cmdCommand152, 1, value, 0, 0);
}

void qvmCommDev_t::startNVMRead() { requestNvmBlock(0); }

// True means accepted, not sent: offset 0 during a running read only sets restartNvmRead.
bool qvmCommDev_t::requestNvmBlock(int byteOffset) {
  if (byteOffset < 0 || byteOffset >= parameterMemoryBytes) {
    noteEvent(wstringBuilder_t(L"Parameter memory request at offset ")
              << byteOffset << L" refused");
    return false;
  }
  scopedLock_t guard(lock);
  // A new read asked for while one runs starts again from 0 when the next block arrives.
  if (byteOffset == 0 && expectedNvmOffset != -1) {
    restartNvmRead = true;
    return true;
  }
  expectedNvmOffset = byteOffset;
  // The end is exclusive: offset 120 asks for 120 to 180, and the next block starts at 180. The
  // last block is cut at the end of the memory.
  const int end = std::min(byteOffset + parameterBlockBytes, parameterMemoryBytes);
  sendCommandWithArgs(cmdReadParameterMemory, 2, static_cast<uint32_t>(byteOffset), 2,
                      static_cast<uint32_t>(end));
  return true;
}

void qvmCommDev_t::restartNvmReadIfRunning() {
  scopedLock_t guard(lock);
  // As a read is running, this sends nothing itself; it leaves the restart to onNvmData.
  if (expectedNvmOffset != -1) startNVMRead();
}

bool qvmCommDev_t::isNvmReadRunning() const {
  scopedLock_t guard(lock);
  return expectedNvmOffset != -1;
}

void qvmCommDev_t::onNvmData(const messageBuffer_t& reply) {
  if (reply.getLength() < 4) {
    dropBadReply(reply, L"parameter memory reply too short");
    return;
  }
  const uint8_t* bytes = reply.getData();
  const int count = bytes[1];
  const int offset = bytes[2] | bytes[3] << 8;
  if (offset % 4 != 0) return;
  // Rounds up to whole words: 60 bytes make 15 words, 6 bytes make 2. The reply must hold all of
  // them behind its 4 header bytes, so 60 bytes need a reply of at least 64.
  const int wordsToStore = (count + 3) / 4;
  const bool fits =
      offset + count <= parameterMemoryBytes && 4 + wordsToStore * 4 <= reply.getLength();
  // Posted for a block that fits even if its offset turns out below not to be the expected one.
  if (fits) notify(notifyParameterMemoryBlock);

  scopedLock_t guard(lock);
  if (restartNvmRead) {
    restartNvmRead = false;
    // Must come before startNVMRead, or requestNvmBlock would take the read for a running one and
    // only set the restart flag again.
    expectedNvmOffset = -1;
    startNVMRead();
    return;
  }
  // A block that does not fit ends the read as a block at an unexpected offset does.
  if (!fits || offset != expectedNvmOffset) {
    if (!fits)
      dropBadReply(reply, wstringBuilder_t(L"parameter memory block of ")
                              << count << L" bytes at offset " << offset << L" does not fit");
    expectedNvmOffset = -1;
    return;
  }
  parameters_.storeReadWords(offset / 4, bytes + 4, wordsToStore);
  if (offset + count == parameterMemoryBytes) {
    expectedNvmOffset = -1;
    onNvmComplete();
  } else {
    requestNvmBlock(offset + count);
  }
}

// onNvmData calls this with the lock held, so an override runs under it too.
void qvmCommDev_t::onNvmComplete() { notify(notifyParameterMemoryRead); }

void qvmCommDev_t::storeFailed(const messageBuffer_t& reply, const wchar_t* what) {
  dropBadReply(reply, wstringBuilder_t(what) << L" reply too short");
}
