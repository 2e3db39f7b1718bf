/*
 * Takes the link server through its whole run. A close request, a failed load of the FTDI library
 * or a second instance ends it early; otherwise it refreshes the registry values, makes the
 * folders, builds the manager with the window around it, and stays in the window's loop until that
 * quits. Signals reach the loop as window messages. The inner block destroys announcer, signal
 * forwarder, window and manager, in that order, before the instance lock and the library are given
 * up.
 */
#include "linkServerProgram.h"

#include <signal.h>

#include <map>

#include "fileUtilities.h"
#include "ftdiBinding.h"
#include "linkServerWindow.h"
#include "machineServices.h"
#include "messageBox.h"
#include "namedObjects.h"
#include "qvmMasterManager.h"
#include "serviceAnnouncer.h"
#include "sharedNames.h"
#include "signalForwarder.h"
#include "textEncoding.h"
#include "userFolders.h"

namespace qvusb {

namespace {

// Log-off and shut-down end the server in order; the hot key's check goes to the log.
const std::map<int, qvplatform::windowMessage_t>& signalMessages() {
  // Both blockSignals and the forwarder read this one map, so the blocked signals and the
  // forwarded ones cannot drift apart.
  static const std::map<int, qvplatform::windowMessage_t> messages = {
      {SIGTERM, {WM_ENDSESSION, 1, 0}},
      {SIGHUP, {WM_ENDSESSION, 1, 0}},
      {SIGINT, {WM_ENDSESSION, 1, 0}},
      {SIGUSR1, {WM_HOTKEY, 1, 0}},
  };
  return messages;
}

}  // namespace

int runLinkServer(const std::vector<std::wstring>& words) {
  // Before any thread starts, so that every thread leaves these signals to the loop.
  qvplatform::signalForwarder_t::blockSignals(signalMessages());

  const linkServerOptions_t options = parseCommandLine(words);
  // Comes before the instance lock: the server that is asked to close holds that lock, and this
  // process would stop there without having asked.
  if (options.closeRunning) {
    requestRunningInstanceToClose(options.uninstall);
    closeStatusProgram();
    return 0;
  }

  const std::string ftdiProblem = loadFtdiLibrary();
  if (!ftdiProblem.empty()) {
    showMessage(L"Error loading qvUSB", qvplatform::wideFromUtf8(ftdiProblem), MB_OK);
    return 0;
  }
  qvplatform::namedLock_t singleInstance;
  if (!singleInstance.tryAcquire(kSingleInstanceName)) {
    unloadFtdiLibrary();
    return 0;
  }

  const std::wstring programPath = qvplatform::wideFromUtf8(qvplatform::programFile().string());
  const std::wstring title = windowTitleFor(programPath);
  setApplicationName(title);
  refreshStartupValues(programPath);
  const controlServerSettings_t control = refreshControlServerSettings();
  showSetupReport(title);

  int exitCode = 0;
  {
    const std::wstring baseFolder = getBaseFolder();
    qvmMasterManager_t manager(baseFolder, masterDeviceFactory_t::standard(baseFolder));
    for (const std::wstring& address : options.emulationAddresses)
      manager.addEmulationAddress(address);
    deleteOldFiles(getShareFolder(), L"zs", kOldSliceFileDays);

    linkServerWindow_t::hooks_t hooks;
    hooks.startSocketServer = [&manager] { manager.startSocketServer(); };
    hooks.startStatusProgram = [](basicComm_t* device) {
      auto* machine = dynamic_cast<qvmCommDev_t*>(device);
      // Only a qvmCommDev_t gives the machine number that the status program is started for; other
      // devices are passed over.
      if (machine == nullptr) return;
      launchStatusProgram(machineHostIDname_t(loopbackHostName, machine->getMachineNumber(), L"", 0, 0),
                          L"");
    };
    hooks.show = [](const std::wstring& caption, const std::wstring& text) {
      showMessage(caption, text, MB_OK | MB_ICONINFORMATION);
    };
    linkServerWindow_t window(manager, control, hooks, makeLogindBus());
    qvplatform::signalForwarder_t signals(window.target(), signalMessages());
    // Other computers find this one in their network options while it serves.
    const serviceAnnouncer_t announcer(static_cast<uint16_t>(manager.listeningPort()));
    exitCode = window.run();
    // The handler that ended the loop may have shut the manager down already, so shutDown must
    // bear a second call.
    manager.shutDown(L"");
  }
  singleInstance.release();
  unloadFtdiLibrary();
  return exitCode;
}

}  // namespace qvusb
