#pragma once
// Service batches: fixed sequences of machine steps in named stages, run on a thread of their
// own against a printer in the maintenance pause, each stage's result posted to a window.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "basicComm.h"
#include "handles.h"
#include "messageTarget.h"
#include "serviceDevice.h"
#include "serviceOperation.h"

class baseStaticBatch_t {
 public:
  // A value of it is thrown to end a batch early.
  enum stageStatus_t : int { completed = 0, failed = 1, aborted = 2, inProgress = 3, pending = 4 };
  // Only in the progress message: the batch has passed its last stage.
  static constexpr int batchEnded = -1;
  // wParam the stage index, lParam the status.
  static constexpr uint32_t progressMessage = qvplatform::WM_USER + 8;
  // The batch did not start: wParam one of startRefusal_t.
  static constexpr uint32_t startRefusedMessage = qvplatform::WM_USER + 9;
  enum class startRefusal_t : uintptr_t { notConnected = 1, notPaused = 2, cancelled = 3 };
  static constexpr uint32_t maintenanceWaitMs = 30000;
  static constexpr uint32_t pauseAgainMs = 2000;
  static constexpr uint32_t freshStatusWaitMs = 5000;

  // Thrown to fail the current stage with a result text of its own.
  struct stageFailure_t {
    std::wstring text;
  };
  static constexpr wchar_t refusedStepText[] = L"Refused by machine.";
  static constexpr wchar_t noFreshStatusText[] = L"No status from machine.";

  struct stage_t {
    std::wstring name;
    std::wstring result;
    int status = pending;
  };
  // Shows a box on the window's thread and returns the pressed button; the batch thread
  // waits for it.
  using prompter_t = std::function<int(const std::wstring& caption, const std::wstring& text,
                                       unsigned boxType)>;

  explicit baseStaticBatch_t(serviceDevice_t& device);
  virtual ~baseStaticBatch_t() = default;
  baseStaticBatch_t(const baseStaticBatch_t&) = delete;
  baseStaticBatch_t& operator=(const baseStaticBatch_t&) = delete;

  virtual std::wstring getName() const = 0;
  // The steps of all stages; ends each stage with endStage.
  virtual void runSequence() = 0;
  // After a stage failed or was aborted.
  virtual void onAbort(stageStatus_t) {}
  // On the window's thread, when a stage completed.
  virtual void onStageCompleted(int) {}

  // Thread routine; the parameter is the batch. Waits for the maintenance pause, then runs.
  static uint32_t threadProc(void* batch);
  // Pauses the machine until it reports mode 5, for at most maintenanceWaitMs by the clock
  // (the real one when empty); posts startRefusedMessage and returns false when it does not.
  bool waitForMaintenance(const tickSource_t& clock);
  // The whole batch on the calling thread.
  void run();

  void endStage(const std::wstring& text = std::wstring());
  void setStageStatus(int status, const std::wstring& text);
  void sendStep(const serviceCommand_t& command);
  void checkStep();
  int messageBox(const std::wstring& text, unsigned boxType);

  // Every stage pending with no result, cancel cleared, back at the first stage. Only while
  // no batch thread runs.
  void reset();
  void cancel() { cancelEvent.set(); }
  bool isCancelled() { return cancelEvent.isSet(); }
  void setProgressWindow(qvplatform::messageTarget_t* window);
  void setPrompter(prompter_t prompter);
  void setClock(tickSource_t clock);
  std::vector<stage_t> getStages() const;
  int getCurrentIndex() const;

 protected:
  void addStage(const std::wstring& name);

  serviceDevice_t& device;

 private:
  void post(uint32_t message, uintptr_t wParam, intptr_t lParam);

  mutable std::mutex mutex;
  int index = 0;
  qvplatform::event_t cancelEvent{true, false};
  std::vector<stage_t> stages;
  qvplatform::messageTarget_t* progressWindow = nullptr;
  prompter_t prompter;
  tickSource_t clock;
};

// "Clean Bubbles": purges the glue system and has the user clean the glue trap.
class cleanBubblesBatch_t : public baseStaticBatch_t {
 public:
  explicit cleanBubblesBatch_t(serviceDevice_t& device);
  std::wstring getName() const override { return L"Clean Bubbles"; }
  void runSequence() override;
  // Pumps back, without waiting.
  void onAbort(stageStatus_t status) override;
};

// The flag word's calibration bit of an axis: 0 X 0x2, 2 table 0x4, 3 pump 0x8, 4 feeder 0x10;
// Y and others have none.
bool isAxisCalibrated(const machineStatus_t& status, int axis);
