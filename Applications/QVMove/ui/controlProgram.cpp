/*
 * Supplies the control program's real collaborators as callbacks and runs the main dialog from
 * start to end. The callbacks that open a window block in a modal exec and pass any answer back by
 * value, so the main dialog needs no knowledge of those windows. The run installs a message
 * presenter for the dialog's lifetime and waits in its own event loop until the dialog reports
 * that it finished.
 */
#include "controlProgram.h"

#include <QApplication>
#include <QEventLoop>

#include "linkServerEndpoint.h"
#include "machineLogDlg.h"
#include "machinesListDlg.h"
#include "messageBox.h"
#include "modelLengthDlg.h"
#include "processLaunch.h"
#include "qtMessagePresenter.h"
#include "qvmAccess.h"
#include "resourceLibrary.h"
#include "sharedNames.h"
#include "staticBatchDlg.h"

controlEnvironment_t controlEnvironment_t::standard() {
  controlEnvironment_t environment;
  environment.makeDevice = makeClientServiceDevice;
  environment.startLinkServer = [] { runProgram(getProgramFolder() + L"/qvUSB", {}, false); };
  environment.chooseMachine =
      [](QWidget* parent,
         const std::vector<machineHostIDname_t>& machines) -> std::optional<machineHostIDname_t> {
    machinesListDlg_t chooser(machines, parent);
    if (chooser.exec() != QDialog::Accepted) return std::nullopt;
    // Converted into the optional as a copy, so the record outlives the chooser.
    return chooser.getChosen();
  };
  environment.askFeedLength = [](QWidget* parent, int initial) -> std::optional<int> {
    modelLengthDlg_t dialog(initial, parent);
    // A cancelled dialog gives an empty optional, which stays distinct from an entered length of
    // 0.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.getLength();
  };
  environment.runCleaningBatch = [](QWidget* parent, serviceDevice_t& device) {
    staticBatchDlg_t dialog(std::make_unique<cleanBubblesBatch_t>(device), device,
                            tickSource_t(), parent);
    dialog.onInitDialog();
    dialog.exec();
  };
  environment.showMachineLog = [](QWidget* parent, serviceDevice_t& device,
                                  const std::wstring& displayName) {
    machineLogDlg_t dialog(device.getDailyLogsFolder(), device.getMachineNumber(),
                           displayName, machineLogEnvironment_t::standard(), parent);
    dialog.onInitDialog();
    dialog.exec();
  };
  environment.port = linkServerEndpoint().port;
  environment.resourceLibraryPath = resourceLibrary_t::inProgramFolder(L"libqvmoveRes.so");
  return environment;
}

int runControlProgram(const std::wstring& commandLine, controlEnvironment_t environment) {
  const qvmAccess_t application(commandLine);
  // The dialog hides itself while it waits for the machine to leave the pause, so the
  // program ends with the dialog, not with its last visible window.
  QApplication::setQuitOnLastWindowClosed(false);
  qvmAccessDlg_t dialog(application.getDisplayName(), std::move(environment));
  qtMessagePresenter_t presenter(&dialog);
  setMessagePresenter(&presenter);
  QEventLoop loop;
  QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
  dialog.show();
  dialog.onInitDialog();
  // If onInitDialog already ended the dialog, finished fired before the loop ran, and a quit sent
  // to a loop that is not running is lost; exec would then wait forever.
  if (!dialog.hasEnded()) loop.exec();
  // Cleared before the presenter is destroyed at the end of this scope, so that no dangling
  // pointer stays installed.
  setMessagePresenter(nullptr);
  return 0;
}
