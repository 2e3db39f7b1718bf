/*
 * Carries out a single service command on the printer and answers questions about its status and
 * parameters. runServiceOperation secures the maintenance pause, checks the door, sends the
 * command and turns the result into an outcome. The paused event must be set from outside while it
 * waits, since nothing here sets it. The position and media checks combine parameters with
 * integers that statusInt reads out of the raw status bytes.
 */
#include "serviceOperation.h"



#include "parameterUnits.h"

namespace {

constexpr size_t statusZOffset = 16;
constexpr size_t statusFeederSteps = 56;
constexpr int feederAxis = 4;
constexpr uint32_t clockSliceMs = 20;

}  // namespace

namespace controlParams {
const machineParam_t& feedUptoTrim() {
  // Built on the first call and kept, so the returned reference stays valid for later callers; the
  // other parameters made here work the same way.
  static const machineParam_t param(
      24,
      L"Feed upto trim;Feed more than model length, from upper media sensor to trim "
      L"location;nano,feeder");
  return param;
}
const machineParam_t& zSafePos() { return clientParams::zSafePos(); }
const machineParam_t& zBaseDelta() { return clientParams::zBaseDelta(); }
const machineParam_t& maxYPosition() {
  static const machineParam_t param(300, L"Max Y position;;nano,y");
  return param;
}
const machineParam_t& maxPumpPosition() {
  static const machineParam_t param(308, L"Max pump position;;nano,pump");
  return param;
}
const machineParam_t& machineFlags() {
  static const machineParam_t param(480, L"Machine Flags;QVM-Control 2 Machine Logic Flags;hex");
  return param;
}
}  // namespace controlParams

bool isDoorOpenForOperation(const serviceDevice_t& device) {
  return (device.getParamValue(controlParams::machineFlags()) & 1) == 0 && device.isDoorOpen();
}

bool waitForEventUntil(qvplatform::event_t& event, uint32_t milliseconds,
                       const tickSource_t& clock) {
  // Without a clock the event does the whole wait itself.
  if (!clock) return event.wait(milliseconds);
  const uint32_t start = clock();
  // With a given clock the time is judged by that clock, while each wait on the event lasts at
  // most a short real slice. A clock that jumps ahead thus ends the loop at the next look.
  while (clock() - start < milliseconds) {
    if (event.wait(clockSliceMs)) return true;
  }
  // Catches an event set after the last slice, and is the only look at it when the time is zero.
  return event.isSet();
}

operationOutcome_t runServiceOperation(serviceDevice_t& device, qvplatform::event_t& paused,
                                       qvplatform::event_t& idle,
                                       const serviceCommand_t& command,
                                       const tickSource_t& clock) {
  // Both events are cleared before the machine is asked: an old signal would end the wait too
  // early, and clearing later could wipe out the answer.
  idle.reset();
  paused.reset();
  // A machine already in maintenance needs no pause, so only a status is requested to bring news
  // of its mode.
  if (device.getMachineMode() == controlModeMaintenance) {
    device.sendCommand(cmdStatusRequest);
  } else {
    device.pause();
  }
  if (!waitForEventUntil(paused, pauseWaitMs, clock)) return operationOutcome_t::notPausedInTime;
  if (isDoorOpenForOperation(device)) return operationOutcome_t::doorOpen;
  // A first width of 0 means no arguments, so the second width and both values go out as 0
  // whatever the command holds.
  const bool noArguments = command.width1 == 0;
  const commandWaitResult_t result = device.sendCommandAndWait(
      static_cast<uint8_t>(command.code), command.width1,
      noArguments ? 0u : static_cast<uint32_t>(command.value1), noArguments ? 0 : command.width2,
      noArguments ? 0u : static_cast<uint32_t>(command.value2), completionWaitMs);
  switch (result) {
    case commandWaitResult_t::notPaused:
      return operationOutcome_t::leftMaintenance;
    case commandWaitResult_t::timedOut:
      return operationOutcome_t::noCompletion;
    default:
      return operationOutcome_t::done;
  }
}

int32_t statusInt(const machineStatus_t& status, size_t offset) {
  const auto& b = status.bytes;
  // Lowest byte first: 0x10 0x27 0 0 gives 10000, and four 0xFF bytes give -1. The bytes are
  // widened to unsigned before shifting, so a high top byte cannot overflow a signed int. Offset +
  // 3 must lie inside the status.
  return static_cast<int32_t>(static_cast<uint32_t>(b[offset]) |
                              static_cast<uint32_t>(b[offset + 1]) << 8 |
                              static_cast<uint32_t>(b[offset + 2]) << 16 |
                              static_cast<uint32_t>(b[offset + 3]) << 24);
}

int32_t tableIdlePosition(const serviceDevice_t& device) {
  // Added in 64 bits, because the sum of three 32-bit values could overflow, which is undefined
  // for signed types. Cut to 32 bits, 2147483647 + 1 comes out as -2147483648.
  const int64_t sum = int64_t{device.getParamValue(controlParams::zSafePos())} +
                      statusInt(device.getMachineStatus(), statusZOffset) +
                      device.getParamValue(controlParams::zBaseDelta());
  // The machine takes the sum as 32 bits, as it always has.
  return static_cast<int32_t>(static_cast<uint32_t>(sum));
}

bool isMediaTrimmedAndUnfed(const serviceDevice_t& device) {
  // The parameter is in nanometres and the status in feeder steps, so the limit is converted
  // first. Reaching it exactly still counts: with a limit of 500, 500 steps give true and 501
  // false.
  const int32_t limit =
      device.nanoToSteps(feederAxis, device.getParamValue(controlParams::feedUptoTrim()));
  return statusInt(device.getMachineStatus(), statusFeederSteps) <= limit;
}
