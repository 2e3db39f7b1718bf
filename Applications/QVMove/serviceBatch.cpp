/*
 * Runs a service batch stage by stage and posts its progress to a window. threadProc first waits
 * for the maintenance pause and then calls run, which executes the derived class's runSequence.
 * Each step goes through sendStep, which throws when the machine fails, refuses or leaves
 * maintenance, and endStage moves on to the next stage. run catches what was thrown, lets onAbort
 * clean up and marks the current stage. The mutex guards the stages, index, window, prompter and
 * clock shared with the window's thread; cancelling goes through an event.
 */
#include "serviceBatch.h"

#include "machineCommands.h"
#include "messageBox.h"
#include "monotonicClock.h"

namespace {

constexpr int batchStatusErrorOffset = 48;
constexpr uint32_t batchIronHookedFlag = 0x80;
constexpr uint8_t cmdBatchCalibrate = 130;
constexpr int batchAxisX = 0, batchAxisY = 1, batchAxisPump = 3;
constexpr uint32_t batchPauseLookMs = 250;

const wchar_t* defaultStageResultText(int status) {
  switch (status) {
    case baseStaticBatch_t::completed:
      return L"Completed.";
    case baseStaticBatch_t::aborted:
      return L"Aborted.";
    case baseStaticBatch_t::failed:
      return L"Failed.";
    case baseStaticBatch_t::inProgress:
      return L"In Progress...";
    default:
      return L"";
  }
}

}  // namespace

bool isAxisCalibrated(const machineStatus_t& status, int axis) {
  switch (axis) {
    case 0:
      return status.hasFlag(0x2);
    case 2:
      return status.hasFlag(0x4);
    case 3:
      return status.hasFlag(0x8);
    case 4:
      return status.hasFlag(0x10);
    default:
      return false;
  }
}

baseStaticBatch_t::baseStaticBatch_t(serviceDevice_t& device) : device(device) {}

void baseStaticBatch_t::addStage(const std::wstring& name) {
  std::lock_guard guard(mutex);
  stages.push_back({name, std::wstring(), pending});
}

void baseStaticBatch_t::setProgressWindow(qvplatform::messageTarget_t* window) {
  std::lock_guard guard(mutex);
  progressWindow = window;
}

void baseStaticBatch_t::setPrompter(prompter_t value) {
  std::lock_guard guard(mutex);
  prompter = std::move(value);
}

void baseStaticBatch_t::setClock(tickSource_t value) {
  std::lock_guard guard(mutex);
  clock = std::move(value);
}

std::vector<baseStaticBatch_t::stage_t> baseStaticBatch_t::getStages() const {
  std::lock_guard guard(mutex);
  return stages;
}

int baseStaticBatch_t::getCurrentIndex() const {
  std::lock_guard guard(mutex);
  return index;
}

void baseStaticBatch_t::post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  qvplatform::messageTarget_t* window;
  {
    std::lock_guard guard(mutex);
    // The pointer is copied under the lock and used after it, so the window's post never runs with
    // the mutex held. The window must therefore outlive posts already under way.
    window = progressWindow;
  }
  if (window != nullptr) window->post(message, wParam, lParam);
}

void baseStaticBatch_t::reset() {
  std::lock_guard guard(mutex);
  for (stage_t& stage : stages) {
    stage.result.clear();
    stage.status = pending;
  }
  // Without this a batch cancelled once would be refused or aborted on its next start.
  cancelEvent.reset();
  index = 0;
}

void baseStaticBatch_t::setStageStatus(int status, const std::wstring& text) {
  const std::wstring result = text.empty() ? defaultStageResultText(status) : text;
  int current;
  {
    std::lock_guard guard(mutex);
    current = index;
    // After the last stage the index equals the stage count, so no stage is written but the
    // message still goes out: with five stages, index 5 and status batchEnded.
    if (current >= 0 && static_cast<size_t>(current) < stages.size()) {
      stages[static_cast<size_t>(current)].status = status;
      stages[static_cast<size_t>(current)].result = result;
    }
  }
  post(progressMessage, static_cast<uintptr_t>(current), status);
}

void baseStaticBatch_t::endStage(const std::wstring& text) {
  // Checked before the stage is marked completed, so a cancel during its last step leaves it
  // aborted, with the index still on it.
  if (cancelEvent.isSet()) throw aborted;
  setStageStatus(completed, text);
  bool more;
  {
    std::lock_guard guard(mutex);
    ++index;
    more = static_cast<size_t>(index) < stages.size();
  }
  // Works on the index just raised: after stage 0 of five, stage 1 becomes in progress; after
  // stage 4, the end is announced.
  setStageStatus(more ? inProgress : batchEnded, std::wstring());
}

void baseStaticBatch_t::sendStep(const serviceCommand_t& command) {
  // Blocks until the machine reports the step done or the wait ends. A notPaused result has no
  // test of its own here: it goes on to checkStep, which aborts if the newer status shows another
  // mode.
  const commandWaitResult_t result = device.sendCommandAndWait(
      static_cast<uint8_t>(command.code), command.width1, static_cast<uint32_t>(command.value1),
      command.width2, static_cast<uint32_t>(command.value2), completionWaitMs);
  // A step the machine never reported done cannot count as done: the next one would start
  // from an unknown place.
  if (result == commandWaitResult_t::timedOut) throw failed;
  if (result == commandWaitResult_t::refused) throw stageFailure_t{refusedStepText};
  // The status held may be from before the step; an error the step raised shows only in a
  // newer one, so without one the step's outcome is unknown.
  if (!device.awaitFreshStatus(freshStatusWaitMs)) throw stageFailure_t{noFreshStatusText};
  checkStep();
}

void baseStaticBatch_t::checkStep() {
  // One copy serves both tests, so the error byte and the mode come from the same status. An error
  // is tested first and gives failed even when the machine has also left maintenance.
  const machineStatus_t status = device.getMachineStatus();
  if (status.bytes[batchStatusErrorOffset] != 0) throw failed;
  if (status.getMode() != controlModeMaintenance) throw aborted;
  if (cancelEvent.isSet()) throw aborted;
}

int baseStaticBatch_t::messageBox(const std::wstring& text, unsigned boxType) {
  prompter_t shown;
  {
    std::lock_guard guard(mutex);
    // Copied out so that the lock is free while the user decides; the window's thread can then
    // still call getStages without blocking.
    shown = prompter;
  }
  // With nobody to ask, the answer is Cancel, so a batch never goes on as if the user had agreed.
  if (!shown) return IDCANCEL;
  return shown(getName(), text, boxType);
}

void baseStaticBatch_t::run() {
  setStageStatus(inProgress, std::wstring());
  try {
    runSequence();
  } catch (stageStatus_t status) {
    // The cleanup comes before the status is posted, so its command has been issued when the
    // window hears of the end. The index still points at the stage that threw.
    onAbort(status);
    setStageStatus(status, std::wstring());
  } catch (const stageFailure_t& failure) {
    onAbort(failed);
    setStageStatus(failed, failure.text);
  } catch (...) {
    // Any other exception fails the stage as well; otherwise it would stay in progress and the
    // exception would leave run.
    onAbort(failed);
    setStageStatus(failed, std::wstring());
  }
}

bool baseStaticBatch_t::waitForMaintenance(const tickSource_t& given) {
  const tickSource_t now = given ? given : tickSource_t([] { return qvplatform::tickCount(); });
  const uint32_t start = now();
  uint32_t lastPause = start;
  // Needed beside lastPause, which starts at the current time: without it the first pause would go
  // out only after pauseAgainMs.
  bool pausedOnce = false;
  for (;;) {
    if (!device.isConnected()) {
      post(startRefusedMessage, static_cast<uintptr_t>(startRefusal_t::notConnected), 0);
      return false;
    }
    // Tested before cancel and time, so a machine already in maintenance is accepted even then; a
    // cancel is caught later by checkStep or endStage.
    if (device.getMachineMode() == controlModeMaintenance) return true;
    if (cancelEvent.isSet()) {
      post(startRefusedMessage, static_cast<uintptr_t>(startRefusal_t::cancelled), 0);
      return false;
    }
    const uint32_t elapsed = now() - start;
    if (elapsed >= maintenanceWaitMs) {
      post(startRefusedMessage, static_cast<uintptr_t>(startRefusal_t::notPaused), 0);
      return false;
    }
    // A pause takes a status round to show; asking again at once only floods the machine.
    if (!pausedOnce || now() - lastPause >= pauseAgainMs) {
      device.pause();
      pausedOnce = true;
      lastPause = now();
    }
    // Waiting on the cancel event instead of sleeping lets a cancel end the wait at once.
    cancelEvent.wait(batchPauseLookMs);
  }
}

uint32_t baseStaticBatch_t::threadProc(void* parameter) {
  auto* batch = static_cast<baseStaticBatch_t*>(parameter);
  tickSource_t clock;
  {
    std::lock_guard guard(batch->mutex);
    // Copied under the lock, so a later setClock does not affect a wait already running.
    clock = batch->clock;
  }
  if (batch->waitForMaintenance(clock)) batch->run();
  return 0;
}

// The stages must match the endStage calls in runSequence in number and order, since results are
// placed by index alone. Both have five.
cleanBubblesBatch_t::cleanBubblesBatch_t(serviceDevice_t& device) : baseStaticBatch_t(device) {
  addStage(L"Preparations");
  addStage(L"Purge System");
  addStage(L"Moving Iron Bridge");
  addStage(L"Clean & Replace Glue Trap");
  addStage(L"Re-position Iron Bridge");
}

void cleanBubblesBatch_t::runSequence() {
  const machineStatus_t status = device.getMachineStatus();
  // Brings the machine to a known start: X is calibrated only when its flag is missing, and the
  // hook command with 0 goes out only when the hooked flag is set.
  if (!isAxisCalibrated(status, batchAxisX)) sendStep({cmdBatchCalibrate, 1, batchAxisX});
  if (status.hasFlag(batchIronHookedFlag)) sendStep({cmdIronHook, 1, 0});
  endStage();

  const int32_t pumpEnd = device.getParamValue(controlParams::maxPumpPosition());
  // Each round drives the pump to its end position and calibrates it again, so the next round
  // starts from the calibrated position.
  for (int purge = 0; purge < 3; ++purge) {
    sendStep({cmdMoveMotor, 1, batchAxisPump, 4, pumpEnd});
    sendStep({cmdBatchCalibrate, 1, batchAxisPump});
  }
  endStage();

  sendStep({cmdIronHook, 1, 1});
  // Half of the largest Y position: a parameter of 300000 gives a target of 150000.
  sendStep({cmdMoveMotor, 1, batchAxisY, 4, device.getParamValue(controlParams::maxYPosition()) / 2});
  endStage();

  if (messageBox(L"The glue trap is now filled with glue.\nCarefully remove the trap, clean it, "
                 L"replace it and close the door.",
                 MB_OKCANCEL | MB_ICONINFORMATION) == IDCANCEL) {
    throw aborted;
  }
  // With bit 0 of the machine flags set, the door is not checked at all.
  if ((device.getParamValue(controlParams::machineFlags()) & 1) == 0 && device.isDoorOpen()) {
    sendStep({cmdDoorOpenSignal});
    // OK alone does not end the loop: the signal is sent again, sendStep waits for a newer status,
    // and the door is looked at once more. Only a closed door or Cancel leads out.
    while (device.isDoorOpen()) {
      if (messageBox(L"Please close the door.", MB_OKCANCEL | MB_ICONWARNING) == IDCANCEL)
        throw aborted;
      sendStep({cmdDoorOpenSignal});
    }
  }
  endStage();

  sendStep({cmdIronHook, 1, 0});
  endStage();
}

void cleanBubblesBatch_t::onAbort(stageStatus_t) {
  // Sent directly because sendStep could wait long or throw, and an exception from here would
  // leave run before the stage's end is posted.
  device.sendCommandWithArgs(cmdBatchCalibrate, 1, batchAxisPump, 0, 0);
}
