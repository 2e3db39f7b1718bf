/*
 * Hands over a job as a state machine on the window's thread, going from connecting through
 * sending, waitingForServer and serverAnswering to ending. Notifications from serverDevice arrive
 * as messages through target and move the state on; tick() shows the upload's progress, asks for
 * the server's status and counts down the time allowed. Both success and failure set ending, which
 * makes tick() and the notification handlers do nothing, and then end() stops the device and
 * closes the dialog.
 */
#include "networkBuildDlg.h"

#include <QEventLoop>
#include <QVBoxLayout>

#include "machineServices.h"
#include "messageBox.h"
#include "sharedNames.h"
#include "windowHelpers.h"

namespace {

constexpr int netBuildOldServerText = 1010;
constexpr int netBuildStartingText = 32786;
constexpr int netBuildConnectingText = 32807;
constexpr int netBuildTimeoutText = 32808;
constexpr int netBuildServerErrorText = 32810;
constexpr int netBuildSendingText = 59142;
constexpr int netBuildSendFailedText = 60467;
constexpr int netBuildCancelQuestion = 60482;

}  // namespace

networkBuildDlg_t::networkBuildDlg_t(const fileSendParams_t& job, const machineHostIDname_t& machine,
                                     networkBuildSetup_t given, QWidget* parent)
    : QDialog(parent), setup(std::move(given)), jobCopy(job) {
  target = std::make_unique<qtMessageTarget_t>(this);
  buildWindow();
  bindMessages();
  if (!setup.launchStatus) setup.launchStatus = launchStatusProgram;
  serverDevice = std::make_unique<qvmClientDev_t>(nullptr, qvplatform::sharedCriticalSection_t(),
                                                  setup.baseFolder.empty() ? getBaseFolder() : setup.baseFolder);
  // The window takes the notifications before the connection can bring any: one that came
  // earlier would be lost and leave the dialog connecting for ever.
  serverDevice->setOwnerWindow(target.get());
  serverDevice->connect(machine.hostName, machine.machineNumber, false, setup.port);
  setStatusText(string(netBuildConnectingText));
}

networkBuildDlg_t::~networkBuildDlg_t() {
  if (timerRunning) target->killTimer(progressTimer);
  // Cutting off the owner first keeps the device's thread from posting to target while both are
  // being torn down.
  serverDevice->setOwnerWindow(nullptr);
  serverDevice->stopThread();
}

std::wstring networkBuildDlg_t::string(int number) const {
  return setup.resources != nullptr ? setup.resources->loadString(number) : std::wstring();
}

void networkBuildDlg_t::buildWindow() {
  setControlId(this, idd);
  setWindowTitle(QStringLiteral("Starting Network Build Session..."));
  statusText = new QLabel(this);
  setControlId(statusText, statusTextId);
  progressBar = new QProgressBar(this);
  setControlId(progressBar, progressId);
  progressBar->setRange(0, 100);
  progressBar->setValue(0);
  progressBar->setTextVisible(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(statusText);
  layout->addWidget(progressBar);
  setMinimumWidth(340);
}

void networkBuildDlg_t::bindMessages() {
  messageMap_t& map = target->messages();
  map.bindCode(deviceNotificationMessage, notifyMachineName, [this](uintptr_t, intptr_t) { onConnected(); });
  map.bindCode(deviceNotificationMessage, notifyUploadFinished, [this](uintptr_t, intptr_t) { onJobReceived(); });
  map.bindCode(deviceNotificationMessage, notifySlicerServerStatus,
               [this](uintptr_t, intptr_t) { onStatusAnswer(false); });
  map.bindCode(deviceNotificationMessage, notifySlicerServerOk, [this](uintptr_t, intptr_t) { onStatusAnswer(true); });
  map.bindCode(deviceNotificationMessage, notifySlicerServerError, [this](uintptr_t, intptr_t) { onServerError(); });
  map.bind(deviceNotificationMessage, [](uintptr_t, intptr_t) {});
  map.bind(sendFailedMessage, [this](uintptr_t, intptr_t) {
    state = ending;
    endWithBox(string(netBuildSendFailedText));
  });
  map.bind(waitTimedOutMessage, [this](uintptr_t, intptr_t) {
    state = ending;
    endWithBox(timeoutText);
  });
  map.bind(serverSilentMessage, [this](uintptr_t, intptr_t) {
    state = ending;
    end();
  });
  map.bind(qvplatform::WM_TIMER, [this](uintptr_t id, intptr_t) {
    if (id == progressTimer) tick();
  });
}

void networkBuildDlg_t::initDialog() {
  if (setup.runTimer) timerRunning = target->setTimer(progressTimer, progressTimerMs);
  tick();
}

int networkBuildDlg_t::doModal() {
  initDialog();
  // An end that came before exec() would be lost, since exec() starts a fresh loop and waits for
  // another done().
  if (ended) return result();
  return exec();
}

void networkBuildDlg_t::tick() {
  if (state == sending) {
    const int percent = serverDevice->getUploadProgress();
    if (percent < 0) {
      // Setting ending before the post keeps the next tick from posting again; the box opens from
      // the message, outside the timer's step.
      state = ending;
      target->post(sendFailedMessage, 0, 0);
    } else {
      progressBar->setValue(percent);
    }
    return;
  }
  if (state != waitingForServer && state != serverAnswering) return;
  // The counters act on the tick that finds them at 1: starting from 3, a status request goes out
  // on every third tick, 600 ms apart with the 200 ms timer.
  if (pollTicks-- <= 1) {
    serverDevice->requests().requestSlicerServerStatus();
    pollTicks = pollEveryTicks;
  }
  // At 200 ms a tick, the 50 ticks for a first answer come to 10 seconds and the 600 after an
  // answer to two minutes. Silence before any answer ends with a box; silence after one closes the
  // dialog without a word.
  if (timeoutTicks-- <= 1) {
    if (state == waitingForServer) {
      timeoutText = string(netBuildTimeoutText);
      target->post(waitTimedOutMessage, 0, 0);
    } else {
      target->post(serverSilentMessage, 0, 0);
    }
    state = ending;
  }
}

void networkBuildDlg_t::onConnected() {
  // A repeated notification must not send the job a second time.
  if (state != connecting) return;
  if (serverDevice->getServerData().getServerVersion() < oldestJobServerVersion) {
    state = ending;
    endWithBox(string(netBuildOldServerText));
    return;
  }
  // A file that cannot be read shows as no transfer at the next tick.
  serverDevice->sendRemoteQVMFile(jobCopy);
  state = sending;
  setStatusText(string(netBuildSendingText));
}

void networkBuildDlg_t::onJobReceived() {
  if (state == ending) return;
  state = waitingForServer;
  setStatusText(string(netBuildStartingText));
  // tick() stops reading the upload's progress once the state has left sending, so the bar is
  // filled here.
  progressBar->setValue(100);
}

void networkBuildDlg_t::onStatusAnswer(bool started) {
  // Answers in other states are ignored. The first one exchanges what is left of the 50 ticks for
  // 600; after that, the same text again leaves the count running down.
  if (state != waitingForServer && state != serverAnswering) return;
  const std::wstring text = serverDevice->getServerData().getSlicerServerText();
  // A server still reporting progress is alive: only a text that stopped changing runs out.
  if (state == waitingForServer || text != lastAnswerText) timeoutTicks = answeringTicks;
  state = serverAnswering;
  lastAnswerText = text;
  setStatusText(text);
  if (!started) return;
  setup.launchStatus(machineHostIDname_t(serverDevice->getHost(), serverDevice->getMachineHostIDname().machineNumber,
                                         L"", 0, 0),
                     jobCopy.sourceModelFile);
  state = ending;
  end();
}

void networkBuildDlg_t::onServerError() {
  if (state == ending) return;
  state = ending;
  endWithBox(string(netBuildServerErrorText) + L": " + serverDevice->getServerData().getSlicerServerText());
}

void networkBuildDlg_t::reject() {
  // While connecting or sending, closing needs a Yes, and No is the default button. From
  // waitingForServer on the server has the job, so closing asks nothing.
  if (ended) return;
  if (state < waitingForServer && showMessage(string(netBuildCancelQuestion), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
    return;
  state = ending;
  end();
}

void networkBuildDlg_t::endWithBox(const std::wstring& text) {
  // Callers set ending beforehand, because the timer and the device can still deliver messages
  // while the box is open.
  showMessage(text, MB_ICONSTOP);
  end();
}

void networkBuildDlg_t::end() {
  // Several paths can lead here, and only the first does the work. The dialog's result is IDCANCEL
  // after a success as well, so it does not tell whether the build started.
  if (ended) return;
  ended = true;
  if (timerRunning) target->killTimer(progressTimer);
  timerRunning = false;
  serverDevice->stopThread();
  done(IDCANCEL);
}

void networkBuildDlg_t::setStatusText(const std::wstring& text) { statusText->setText(QString::fromStdWString(text)); }

std::wstring networkBuildDlg_t::shownText() const { return statusText->text().toStdWString(); }

int networkBuildDlg_t::barPosition() const { return progressBar->value(); }
