#pragma once
// One service operation as the worker thread runs it: bring the machine into the maintenance
// pause, check the door, send the command and wait for the machine to report it done.

#include <cstdint>

#include "basicComm.h"
#include "handles.h"
#include "machineCommands.h"
#include "serviceDevice.h"

// Machine modes as the control program treats them.
inline constexpr int controlModeBuilding = 1;
inline constexpr int controlModePaused = 2;
inline constexpr int controlModeMaintenance = 5;
inline constexpr int controlModeSleep = 6;
inline constexpr int controlModeReady = 7;

// The command of one operation: the code and two arguments, each a width (0 absent, 1 or 4
// bytes) and a value.
struct serviceCommand_t {
  int code = 0;
  int width1 = 0;
  int32_t value1 = 0;
  int width2 = 0;
  int32_t value2 = 0;
  bool operator==(const serviceCommand_t&) const = default;
};

// How an operation ended. The first two are what the dialog's message carries in wParam.
enum class operationOutcome_t : int {
  doorOpen = 0,
  done = 1,
  notPausedInTime = 2,   // no maintenance pause within pauseWaitMs: nothing sent
  leftMaintenance = 3,   // the machine left mode 5 before the command: nothing sent
  noCompletion = 4,      // the command was sent; no completion within completionWaitMs
};

inline constexpr uint32_t pauseWaitMs = 30000;
inline constexpr uint32_t completionWaitMs = 60000;

// The parameters the control program reads by name.
namespace controlParams {
const machineParam_t& feedUptoTrim();
const machineParam_t& zSafePos();
const machineParam_t& zBaseDelta();
const machineParam_t& maxYPosition();
const machineParam_t& maxPumpPosition();
const machineParam_t& machineFlags();
}  // namespace controlParams

// The door is open and "Machine Flags" bit 0 does not switch the check off.
bool isDoorOpenForOperation(const serviceDevice_t& device);

// Waits for the event up to the time measured by the clock (the real clock when empty).
bool waitForEventUntil(qvplatform::event_t& event, uint32_t milliseconds,
                       const tickSource_t& clock);

// The worker's body. Clears both events, pauses the machine (or asks for a status when it is
// paused for service already), waits for "paused", checks the door and runs the command.
operationOutcome_t runServiceOperation(serviceDevice_t& device, qvplatform::event_t& paused,
                                       qvplatform::event_t& idle,
                                       const serviceCommand_t& command,
                                       const tickSource_t& clock = tickSource_t());

// Signed ints of the status record that the operations read.
int32_t statusInt(const machineStatus_t& status, size_t offset);
// The absolute table position of "Table to Idle Position".
int32_t tableIdlePosition(const serviceDevice_t& device);
// Check height runs only when the feeder count is not above "Feed upto trim" in steps.
bool isMediaTrimmedAndUnfed(const serviceDevice_t& device);
