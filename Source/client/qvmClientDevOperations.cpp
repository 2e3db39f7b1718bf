// Machine operations of the client device: commands that wait, pausing, layer records, a
// machine opened from its files, and the motor conversions.

#include <filesystem>
#include <functional>

#include "longNameFileStream.h"
#include "machineUnits.h"
#include "parameterMemory.h"
#include "parameterUnits.h"
#include "qvmClientDev.h"
#include "textEncoding.h"

using qvplatform::scopedLock_t;

namespace {

constexpr uint8_t tableMotor = 2;
constexpr uint16_t firmwareWhenUnknown = 2014;
constexpr int statusHeightOffset = 16;
constexpr int usageFirmwareOffset = 6;

}  // namespace

commandWaitResult_t qvmClientDev_t::sendCommandAndWait(uint8_t code, int type1, uint32_t value1,
                                                       int type2, uint32_t value2,
                                                       uint32_t waitMs) {
  return queueAndWait(code, [&] { sendCommandWithArgs(code, type1, value1, type2, value2); }, waitMs);
}

commandWaitResult_t qvmClientDev_t::sendBytesAndWait(uint8_t code, const messageBuffer_t& arguments,
                                                     uint32_t waitMs) {
  return queueAndWait(code, [&] { sendCommand(code, &arguments); }, waitMs);
}

// One awaited command and one event serve the whole device, so two waits must not overlap. The
// event is reset and the command noted before anything is queued; done later, either step could
// wipe out an answer that came quickly.
commandWaitResult_t qvmClientDev_t::queueAndWait(uint8_t code,
                                                 const std::function<void()>& queueCommand,
                                                 uint32_t waitMs) {
  if (getMachineMode() != modeTechnician) return commandWaitResult_t::notPaused;
  commandEvent.reset();
  {
    scopedLock_t guard(lock);
    awaitedCommand = code;
    awaitedCommandRefused = false;
  }
  queueCommand();
  // Waits without the lock taken above, because the refusal mark is recorded under that lock while
  // this thread sleeps.
  const bool answered = commandEvent.wait(waitMs);
  scopedLock_t guard(lock);
  awaitedCommand = -1;
  if (!answered) return commandWaitResult_t::timedOut;
  return awaitedCommandRefused ? commandWaitResult_t::refused : commandWaitResult_t::answered;
}

void qvmClientDev_t::pause() { pauseFromMode(getMachineMode()); }

// A building or ready machine gets the pause, command 146 and a status request; a paused one only
// the last two; a machine in technician mode gets nothing. In other modes just the status is asked
// for.
void qvmClientDev_t::pauseFromMode(int mode) {
  if (mode == modeTechnician) return;
  if (mode == modeBuilding || mode == modeReady) sendCommand(cmdPause);
  if (mode == modeBuilding || mode == modePaused || mode == modeReady) sendCommand(cmdCommand146);
  sendCommand(cmdStatusRequest);
}

void qvmClientDev_t::moveTableToSafePosition() {
  uint32_t position;
  {
    scopedLock_t guard(lock);
    const statusRecordBytes_t status = getStatusRecordBytes();
    const uint8_t* height = status.data() + statusHeightOffset;
    const uint32_t statusHeight = static_cast<uint32_t>(height[0]) | height[1] << 8 |
                                  height[2] << 16 | static_cast<uint32_t>(height[3]) << 24;
    // The height is the little-endian number in four status bytes: 10 27 00 00 gives 10000.
    // Unsigned sums wrap, so a negative parameter still counts correctly: 500 + 10000 - 200 gives
    // 10300.
    position = static_cast<uint32_t>(getParamValue(clientParams::zSafePos())) + statusHeight +
               static_cast<uint32_t>(getParamValue(clientParams::zBaseDelta()));
  }
  sendCommandWithArgs(cmdMoveMotor, 1, tableMotor, 4, position);
}

void qvmClientDev_t::sendCommand158() {
  if (getMachineMode() == modeReady) sendCommand(cmdPause);
  sendCommand(cmdCommand158);
}

// Called with the device lock held. With record 4 stored last and 7 requested, it looks for
// requests 5, 6 and 7, both at the front of the queue and behind it.
bool qvmClientDev_t::layerRecordRequestWaiting() const {
  for (int number = layerRecords.getLastStored() + 1; number <= layerRecords.getRequested();
       ++number) {
    // Must match byte for byte what fetchLayerRecords queues, or a waiting request goes unnoticed
    // and the sequence counts as lost.
    messageBuffer_t request(machineMessageSize);
    request.appendByte(3);
    request.appendByte(cmdReadLayerRecord);
    request.appendShort(static_cast<uint16_t>(number));
    messageBuffer_t first(machineMessageSize);
    queue.front(first);
    if (sameMessage(first, request) || queue.containsQueued(request)) return true;
  }
  return false;
}

void qvmClientDev_t::fetchLayerRecords(int count) {
  const int layers = getMachineStatus().getLayerCount();
  if (layers <= 0) return;
  scopedLock_t guard(lock);
  // Records are outstanding but no request for them waits in the queue, so nothing there would
  // bring them.
  const bool lost =
      layerRecords.getLastStored() < layerRecords.getRequested() && !layerRecordRequestWaiting();
  if (!lost) {
    for (int asked = 0; layerRecords.getRequested() < layers && asked < count; ++asked)
      sendCommandWithArgs(cmdReadLayerRecord, 2, static_cast<uint32_t>(layerRecords.requestNext()),
                          0, 0);
    // More records requested than the model has layers, say 120 against 80, means the table
    // belongs to another model, and it too starts again from record 0.
    if (layers >= layerRecords.getRequested()) return;
  }
  layerRecords.restart();
  sendCommandWithArgs(cmdReadLayerRecord, 2, 0, 0, 0);
}

bool qvmClientDev_t::openOfflineMachine(int32_t machineNumber) {
  scopedLock_t guard(lock);
  if (connectionState != 0) return false;
  const int32_t previous = getMachineNumber();
  // The number is set before the folders are asked for, and put back if the folder turns out not
  // to exist.
  setStatusMachineNumber(machineNumber);
  const machineFolders_t folders = getMachineFolders();
  std::error_code error;
  if (machineNumber < 1 ||
      !std::filesystem::is_directory(qvplatform::utf8FromWide(folders.getMachineFolder()), error)) {
    setStatusMachineNumber(previous);
    return false;
  }
  int firmware = firmwareWhenUnknown;
  longname_ifstream version(folders.getEmbeddedVersionPath());
  if (version.is_open()) {
    version.imbue(std::locale::classic());
    // A failed read leaves 0 in the variable, so the default has to be put back.
    if (!(version >> firmware)) firmware = firmwareWhenUnknown;
  }
  usageRecordBytes_t usage = getUsageRecordBytes();
  // Low byte first: 2014 is stored as DE 07. The patched record is then wrapped as a usage reply,
  // so that it is stored the way one from the machine would be.
  usage[usageFirmwareOffset] = static_cast<uint8_t>(firmware);
  usage[usageFirmwareOffset + 1] = static_cast<uint8_t>(firmware >> 8);
  messageBuffer_t reply(1 + usageRecordSize);
  reply.appendByte(replyUsageRecord);
  reply.append(usage.data(), usageRecordSize);
  machineRecords().storeUsage(reply);
  loadStoredParameters();
  setMachineName(L"#" + std::to_wstring(machineNumber));
  return true;
}

// Each target must have room for parameterMemoryBytes. One lock spans both copies, so the two
// blocks belong to the same moment.
void qvmClientDev_t::copyParameterBlocks(uint8_t* parameters, uint8_t* following) const {
  scopedLock_t guard(lock);
  readParamBytes(parameterStore().getParameters(), 0, parameters, parameterMemoryBytes);
  readParamBytes(parameterStore().getReadBuffer(), 0, following, parameterMemoryBytes);
}

// An axis without a step size parameter yields 0, which the conversions below receive as it is.
int32_t qvmClientDev_t::getStepSize(int axis) const {
  const machineParam_t* step = clientParams::stepSize(axis);
  return step ? getParamValue(*step) : 0;
}

int32_t qvmClientDev_t::nanoToSteps(int axis, int32_t nanometres) const {
  return nanometresToSteps(getStepSize(axis), nanometres);
}

int32_t qvmClientDev_t::stepsToNano(int axis, int32_t steps) const {
  return stepsToNanometres(getStepSize(axis), steps);
}

// Goes through whole nanometres in 32 bits, which end near 2147 mm; 1.5 mm becomes 1500000 nm
// before the step size is applied.
int32_t qvmClientDev_t::mmToSteps(int axis, double millimetres) const {
  return nanoToSteps(axis, truncateToInt32(millimetres * nanometresPerMillimetre));
}

// A fraction of a step is dropped first, so 10.9 steps count as 10; the division is in floating
// point and keeps the fraction of a millimetre.
double qvmClientDev_t::stepsToMm(int axis, double steps) const {
  return stepsToNano(axis, truncateToInt32(steps)) / static_cast<double>(nanometresPerMillimetre);
}
