#pragma once
// Dialog 192 "Starting Network Build Session...": hands a job to the link server of the
// computer its printer is attached to, waits until the slicing server there has started, then
// opens the status program for the printer. One line of text, a progress bar, no buttons.

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <functional>
#include <memory>
#include <string>

#include "fileSendParams.h"
#include "buildLists.h"
#include "machineHostIDname.h"
#include "qtMessageTarget.h"
#include "qvmClientDev.h"
#include "resourceLibrary.h"

// What the dialog takes from the workbench.
struct networkBuildSetup_t {
  const resourceLibrary_t* resources = nullptr;
  // The data folder of the device's machines; getBaseFolder() by default.
  std::wstring baseFolder;
  // The link servers' port, or the test setting the slicing server reads too.
  int32_t port = linkServerEndpoint().port;
  // The status program for the printer with the job as model name; launchStatusProgram by
  // default.
  std::function<void(const machineHostIDname_t&, const std::wstring&)> launchStatus;
  // The 200 ms timer runs; tests leave it off and call tick().
  bool runTimer = true;
};

class networkBuildDlg_t : public QDialog {
 public:
  static constexpr int idd = 192;
  static constexpr int statusTextId = 1118;
  static constexpr int progressId = 1001;
  static constexpr uintptr_t progressTimer = 1;
  static constexpr uint32_t progressTimerMs = 200;
  // Ticks the slicing server has to give its first answer, and after an answer.
  static constexpr int firstAnswerTicks = 50;
  static constexpr int answeringTicks = 600;
  static constexpr int pollEveryTicks = 3;
  // The lowest link server protocol that takes an uploaded job.
  static constexpr double oldestJobServerVersion = 11.1825;
  // The dialog's own messages.
  static constexpr uint32_t sendFailedMessage = qvplatform::WM_APP;
  static constexpr uint32_t waitTimedOutMessage = 32769;
  static constexpr uint32_t serverSilentMessage = 32770;

  enum state_t { connecting = 0, sending = 1, waitingForServer = 2, serverAnswering = 3, ending = 4 };

  // Connects to the machine's link server at once.
  networkBuildDlg_t(const fileSendParams_t& job, const machineHostIDname_t& machine, networkBuildSetup_t setup,
                    QWidget* parent = nullptr);
  ~networkBuildDlg_t() override;

  // Starts the timer and runs its step once.
  void initDialog();
  // initDialog, then runs until the dialog ends.
  int doModal();
  // The timer's step.
  void tick();

  int buildState() const { return state; }
  int ticksLeft() const { return timeoutTicks; }
  std::wstring shownText() const;
  int barPosition() const;
  qtMessageTarget_t& messageTarget() { return *target; }
  qvmClientDev_t& device() { return *serverDevice; }
  bool hasEnded() const { return ended; }

  // Esc and the close box.
  void reject() override;

 private:
  void buildWindow();
  void bindMessages();
  void onConnected();
  void onJobReceived();
  void onStatusAnswer(bool started);
  void onServerError();
  void endWithBox(const std::wstring& text);
  void end();
  void setStatusText(const std::wstring& text);
  std::wstring string(int number) const;

  networkBuildSetup_t setup;
  // Its own lock: its thread posts here only.
  std::unique_ptr<qvmClientDev_t> serverDevice;
  int timeoutTicks = firstAnswerTicks;
  int pollTicks = pollEveryTicks;
  fileSendParams_t jobCopy;
  QProgressBar* progressBar = nullptr;
  QLabel* statusText = nullptr;
  std::wstring timeoutText;
  int state = connecting;
  std::wstring lastAnswerText;
  bool ended = false;
  bool timerRunning = false;
  // Last: posts stop reaching the dialog before its members go.
  std::unique_ptr<qtMessageTarget_t> target;
};
